// Keyboard hand-off for windows that do not take the focus while pinned: a press on a
// text field asks the host for the keyboard first, and a press on a control of an
// unfocused window does not pull the focus away from the game.

const FIELD_SELECTOR = 'input,textarea,select,[contenteditable="true"]';
const CONTROL_SELECTOR = 'button,a,summary,[role="button"],[role="tab"]';
const NON_TEXT_INPUTS = new Set(['button', 'submit', 'reset', 'checkbox', 'radio', 'range', 'color', 'file', 'hidden']);

export function keyboardInput(target) {
  const field = target?.closest?.(FIELD_SELECTOR) ?? null;
  if (!field || field.disabled || field.readOnly) return null;
  if (field.tagName === 'INPUT' && NON_TEXT_INPUTS.has(String(field.type).toLowerCase())) return null;
  return field;
}

export function attachWindowInteraction({
  document: doc = globalThis.document,
  requestFocus = null,
  onError = (error) => console.warn(error),
} = {}) {
  if (typeof requestFocus !== 'function') return () => {};
  let gesture = 0;

  const onPointerDown = (event) => {
    const press = ++gesture;
    if (event.button !== 0 || !event.isTrusted || doc.hasFocus()) return;
    const field = keyboardInput(event.target);
    if (!field) return;
    queueMicrotask(async () => {
      try {
        if (press !== gesture || !field.isConnected) return;
        await requestFocus();
        if (press !== gesture || !field.isConnected) return;
        field.focus({ preventScroll: true });
      } catch (error) {
        onError(error);
      }
    });
  };

  const onMouseDown = (event) => {
    if (event.button !== 0 || doc.hasFocus()) return;
    if (event.target?.closest?.(CONTROL_SELECTOR)) event.preventDefault();
  };

  doc.addEventListener('pointerdown', onPointerDown, true);
  doc.addEventListener('mousedown', onMouseDown, true);
  return () => {
    gesture += 1;
    doc.removeEventListener('pointerdown', onPointerDown, true);
    doc.removeEventListener('mousedown', onMouseDown, true);
  };
}
