import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ENTITY_KINDS,
  GAME_REGIONS,
  createEntityRef,
  entityKey,
  formatIdentityLabel,
  identityContext,
  isIdentityCompatible,
  normalizeEntityRef,
  normalizeGameRegion,
  normalizePatchVersion,
  sourceKindForObjective,
} from '../../ui/entity-schema.js';

const ref = (kind, id, region = 'unknown', patchVersion = 'unknown') => ({
  schemaVersion: 1,
  kind,
  id,
  region,
  patchVersion,
});

test('the kinds and regions are fixed, ordered and frozen', () => {
  assert.deepEqual(ENTITY_KINDS, [
    'character',
    'build',
    'item',
    'quest',
    'dungeon',
    'monster',
    'npc',
    'gathering',
    'pet',
    'map',
    'target',
    'simulator',
  ]);
  assert.deepEqual(GAME_REGIONS, ['global', 'kr', 'tw', 'unknown']);
  assert.ok(Object.isFrozen(ENTITY_KINDS) && Object.isFrozen(GAME_REGIONS));
});

test('region names and aliases map to the four regions, with the fallback only when it is a region', () => {
  const cases = [
    [['  Korean '], 'kr'],
    [['international'], 'global'],
    [['TAIWANESE'], 'tw'],
    [['custom'], 'unknown'],
    [['atlantis'], 'unknown'],
    [['atlantis', 'tw'], 'tw'],
    [['atlantis', 'taiwan'], 'unknown'],
    [[null, 'kr'], 'kr'],
    [['kr', 'tw'], 'kr'],
  ];
  for (const [args, expected] of cases) assert.equal(normalizeGameRegion(...args), expected, JSON.stringify(args));
});

test('patch versions are trimmed tokens of at most 48 characters, else the fallback, else "unknown"', () => {
  assert.equal(normalizePatchVersion('  2.1.0 '), '2.1.0');
  assert.equal(normalizePatchVersion('x'.repeat(60)), 'x'.repeat(48));
  assert.equal(normalizePatchVersion('bad\nline', '1.0'), '1.0');
  assert.equal(normalizePatchVersion('', '\u0007'), 'unknown');
  assert.equal(normalizePatchVersion(undefined), 'unknown');
});

test('createEntityRef builds a whole reference or null', () => {
  assert.deepEqual(
    createEntityRef({ kind: ' Item ', id: ' sword ', region: 'korea', patchVersion: '3' }),
    ref('item', 'sword', 'kr', '3'),
  );
  assert.deepEqual(createEntityRef({ kind: 'npc', id: 7 }), ref('npc', '7'));
  for (const bad of [{ kind: 'weapon', id: 'x' }, { kind: 'item', id: '   ' }, { kind: 'item' }, {}]) {
    assert.equal(createEntityRef(bad), null, JSON.stringify(bad));
  }
});

test('normalizeEntityRef repairs stored references and falls back member by member', () => {
  const fallback = { kind: 'character', id: 'alice', region: 'global', patchVersion: '1.2' };
  const cases = [
    ['a version-2 reference is null even with a fallback', { schemaVersion: 2, kind: 'item', id: 'x' }, fallback, null],
    ['capital kind and padded id are cleaned', { kind: 'QUEST', id: '  q-1  ' }, undefined, ref('quest', 'q-1')],
    ['an id holding a line feed is refused', { kind: 'item', id: 'a\nb' }, undefined, null],
    [
      'a 130-character id is cut to 120',
      { kind: 'item', id: 'i'.repeat(130) },
      undefined,
      ref('item', 'i'.repeat(120)),
    ],
    ['absent members come from the fallback', { region: 'tw' }, fallback, ref('character', 'alice', 'tw', '1.2')],
    [
      'null members come from the fallback',
      { kind: null, id: 'bob', schemaVersion: null },
      fallback,
      ref('character', 'bob', 'global', '1.2'),
    ],
    ['an empty kind does not fall back', { kind: '' }, fallback, null],
    ['a non-object takes the whole fallback', 'nonsense', fallback, ref('character', 'alice', 'global', '1.2')],
    ['a non-object without a fallback is null', null, undefined, null],
    [
      'a version given as the text "1" counts as 1',
      { schemaVersion: '1', kind: 'pet', id: 'p' },
      undefined,
      ref('pet', 'p'),
    ],
  ];
  for (const [name, value, fb, expected] of cases) assert.deepEqual(normalizeEntityRef(value, fb), expected, name);
});

test('entityKey joins the normalised members, or is empty', () => {
  assert.equal(entityKey({ kind: 'Item', id: ' x ', region: 'korea' }), '1:kr:unknown:item:x');
  assert.equal(entityKey({ kind: 'nope', id: 'x' }), '');
  assert.equal(entityKey(null), '');
});

test('identityContext reads the region, else the preset, and the patch', () => {
  assert.deepEqual(identityContext({ preset: 'korea' }), { schemaVersion: 1, region: 'kr', patchVersion: 'unknown' });
  assert.deepEqual(identityContext({ preset: 'korea', region: 'tw', patchVersion: '9' }), {
    schemaVersion: 1,
    region: 'tw',
    patchVersion: '9',
  });
  assert.deepEqual(identityContext({ preset: 'custom' }).region, 'unknown');
  assert.deepEqual(identityContext(), { schemaVersion: 1, region: 'unknown', patchVersion: 'unknown' });
});

test('objective types name their source kinds', () => {
  const cases = [
    ['mission', 'quest'],
    [' Dungeon ', 'dungeon'],
    ['monster', 'monster'],
    ['item', 'item'],
    ['gathering', 'gathering'],
    ['collection', null],
    ['custom', null],
    [undefined, null],
  ];
  for (const [type, kind] of cases) assert.equal(sourceKindForObjective(type), kind, String(type));
});

test('identity compatibility treats "unknown" on either side as a match', () => {
  const global = identityContext({ preset: 'global' });
  const custom = identityContext({ preset: 'custom' });
  assert.equal(isIdentityCompatible(ref('item', 'x', 'kr'), global), false);
  assert.equal(isIdentityCompatible(ref('item', 'x', 'kr'), custom), true);
  assert.equal(isIdentityCompatible(ref('item', 'x', 'global', '2.0'), { ...global, patchVersion: '2.1' }), false);
  assert.equal(isIdentityCompatible(ref('item', 'x', 'global', 'unknown'), { ...global, patchVersion: '2.1' }), true);
  assert.equal(isIdentityCompatible('not a reference', global), true);
  assert.equal(formatIdentityLabel(null, global), 'GLOBAL / PATCH UNKNOWN');
  assert.equal(formatIdentityLabel(ref('item', 'x', 'tw', 'v2.a'), global), 'TW / PATCH V2.A');
});
