import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHudShapeSync, measureHudShape } from '../../ui/hud-shape.js';

// An element whose box is given in CSS pixels.
const box = (left, top, width, height) => ({
  getBoundingClientRect: () => ({ left, top, width, height, right: left + width, bottom: top + height }),
});

test('the outline is measured in physical pixels, clipped to the viewport, without hidden boxes', () => {
  const cases = [
    {
      name: 'scale 1: panel and two tabs in order, keys in order',
      viewport: { innerWidth: 620, innerHeight: 760, devicePixelRatio: 1 },
      elements: [box(68, 10, 542, 740), box(10, 96, 58, 48), box(10, 150, 58, 48)],
      expected:
        '{"width":620,"height":760,"rectangles":[{"left":68,"top":10,"right":610,"bottom":750},' +
        '{"left":10,"top":96,"right":68,"bottom":144},{"left":10,"top":150,"right":68,"bottom":198}]}',
    },
    {
      name: 'fractional scale rounds half up',
      viewport: { innerWidth: 601, innerHeight: 401, devicePixelRatio: 1.5 },
      elements: [box(0.5, 1.5, 100, 100)],
      expected: '{"width":902,"height":602,"rectangles":[{"left":1,"top":2,"right":151,"bottom":152}]}',
    },
    {
      name: 'a hidden tab gives nothing; a box partly outside is clipped; one wholly outside is dropped',
      viewport: { innerWidth: 100, innerHeight: 100, devicePixelRatio: 2 },
      elements: [box(-10, -10, 30, 30), box(40, 40, 0, 20), box(90, 90, 50, 50), box(120, 0, 10, 10)],
      expected:
        '{"width":200,"height":200,"rectangles":[{"left":0,"top":0,"right":40,"bottom":40},' +
        '{"left":180,"top":180,"right":200,"bottom":200}]}',
    },
  ];
  for (const c of cases) assert.equal(JSON.stringify(measureHudShape(c.viewport, c.elements)), c.expected, c.name);

  for (const devicePixelRatio of [0, undefined, Number.NaN, '2']) {
    const shape = measureHudShape({ innerWidth: 10, innerHeight: 20, devicePixelRatio }, [box(1, 2, 3, 4)]);
    assert.deepEqual(
      shape,
      { width: 10, height: 20, rectangles: [{ left: 1, top: 2, right: 4, bottom: 6 }] },
      `ratio ${String(devicePixelRatio)} counts as 1`,
    );
  }
});

test('a shape is sent until the host accepts it, then only when it changes', async () => {
  let shape = { width: 10, height: 10, rectangles: [{ left: 0, top: 0, right: 5, bottom: 5 }] };
  const replies = [false, new Error('Outline update was interrupted'), true, true];
  const sent = [];
  const reported = [];
  const sync = createHudShapeSync({
    measure: () => shape,
    apply: async (s) => {
      sent.push(JSON.stringify(s));
      const reply = replies.shift();
      if (reply instanceof Error) throw reply;
      return reply;
    },
    reportError: (error) => reported.push(error.message),
  });

  await sync(); // false: not recorded
  await sync(); // error: reported, not recorded
  await sync(); // accepted
  await sync(); // unchanged: not sent
  assert.equal(sent.length, 3);
  assert.deepEqual(reported, ['Outline update was interrupted']);

  shape = { ...shape, rectangles: [{ left: 1, top: 0, right: 5, bottom: 5 }] };
  await sync();
  assert.equal(sent.length, 4, 'a moved box is sent again');

  shape = { width: 10, height: 10, rectangles: [] };
  await sync();
  assert.equal(sent.length, 4, 'an empty outline is never sent');
});

test('triggers during a call fold into one more measurement after it', async () => {
  let release;
  let measured = 0;
  const sync = createHudShapeSync({
    measure: () => ({ width: 10, height: 10, rectangles: [{ left: 0, top: 0, right: 1 + measured++, bottom: 1 }] }),
    apply: () =>
      new Promise((resolve) => {
        release = resolve;
      }),
    reportError: assert.fail,
  });
  const first = sync();
  await new Promise(setImmediate);
  void sync();
  void sync();
  release(true);
  await new Promise(setImmediate);
  release(true);
  await first;
  assert.equal(measured, 2);
});
