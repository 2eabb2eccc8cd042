// Keyboard hand-off for windows that do not take the focus on a click (the pinned HUD, the
// settings window, the simulator viewer): a press into a text field asks the host for the
// keyboard and then focuses the field; a press on a control of an unfocused window does not
// move the focus into the page, so the game keeps its keyboard.

const EDITABLE = 'input,textarea,select,[contenteditable="true"]';
const NOT_TYPED_INTO = new Set(['button', 'submit', 'reset', 'checkbox', 'radio', 'range', 'color', 'file', 'hidden']);
const CONTROL = 'button,a,summary,[role="button"],[role="tab"]';

// The editable field under a pointer target, or null.
export function keyboardInput(target) {
  const field = typeof target?.closest === 'function' ? target.closest(EDITABLE) : null;
  if (!field) return null;
  if (field.disabled || field.readOnly) return null;
  if (field.tagName === 'INPUT' && NOT_TYPED_INTO.has(String(field.type).toLowerCase())) return null;
  return field;
}

// Attaches the hand-off to a document; returns the detach function. Without requestFocus
// (no host to ask) nothing is attached.
export function attachWindowInteraction({
  document,
  requestFocus,
  onError = (error) => console.warn('Could not hand the keyboard to this window.', error),
}) {
  if (typeof requestFocus !== 'function') return () => {};
  // Raised by every press: only the newest press completes its hand-off.
  let gesture = 0;

  const onPointerDown = (event) => {
    const own = ++gesture;
    if (event.button !== 0 || !event.isTrusted || document.hasFocus()) return;
    const field = keyboardInput(event.target);
    if (!field) return;
    const current = () => own === gesture && field.isConnected;
    queueMicrotask(async () => {
      try {
        if (!current()) return;
        await requestFocus();
        if (current()) field.focus({ preventScroll: true });
      } catch (error) {
        onError(error);
      }
    });
  };

  const onMouseDown = (event) => {
    if (event.button !== 0 || document.hasFocus()) return;
    if (typeof event.target?.closest === 'function' && event.target.closest(CONTROL)) event.preventDefault();
  };

  document.addEventListener('pointerdown', onPointerDown, true);
  document.addEventListener('mousedown', onMouseDown, true);
  return () => {
    gesture += 1;
    document.removeEventListener('pointerdown', onPointerDown, true);
    document.removeEventListener('mousedown', onMouseDown, true);
  };
}
