// The global script interface injected into app pages. Calls travel as JSON text
// {id, cmd, args} through the WebKit message handler; the host answers by running
// reply_script in the page, matched by id. The window's label is fixed into the script
// when it is injected, so the page never states who it is.
#include "interface_script.h"

#include <nlohmann/json.hpp>

namespace hollet::runtime {
namespace {

// Runs as the body of the function that build_interface_script wraps around it: the bare returns
// need that function, and HANDLER, LABEL, RESIZED and DRAG must be declared ahead of it. invoke
// stores its promise callbacks in pending before it posts, so a reply finds them by id, and a
// failed post takes the entry out again. Every listen call tells the host, but unlisten goes out
// only when the last listener of that name is removed. dispatch walks a copy of the handlers, so a
// listener removed by an earlier one during the same event still receives it.
constexpr std::string_view kScriptBody = R"JS(
  if (window.__ZORVEL_RUNTIME__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[HANDLER];
  if (!handler) return;
  const pending = new Map();
  const listeners = new Map();
  // Ids start from the load time, so a late reply meant for the page before a reload can
  // never settle a call of the reloaded page.
  let nextCall = Date.now() * 1000 + Math.floor(Math.random() * 1000);
  let nextListener = 1;

  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      let text;
      try {
        text = JSON.stringify({ id, cmd: String(command), args: args === undefined || args === null ? {} : args });
      } catch (error) {
        reject(String((error && error.message) || error));
        return;
      }
      pending.set(id, { resolve, reject });
      try {
        handler.postMessage(text);
      } catch (error) {
        pending.delete(id);
        reject(String((error && error.message) || error));
      }
    });
  }

  function reply(id, ok, value) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value);
    else call.reject(value);
  }

  function dispatch(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const listener of [...handlers.values()]) {
      try {
        listener({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  async function listen(event, listener) {
    const name = String(event);
    await invoke('plugin:event|listen', { event: name });
    const id = nextListener++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, listener);
    return () => {
      const handlers = listeners.get(name);
      if (!handlers || !handlers.delete(id)) return;
      if (handlers.size === 0) {
        listeners.delete(name);
        invoke('plugin:event|unlisten', { event: name }).catch(() => {});
      }
    };
  }

  const windowCall = (name, args) => invoke('plugin:window|' + name, args || {}).then(() => undefined);
  const current = Object.freeze({
    label: LABEL,
    startDragging: () => windowCall('start_dragging'),
    startResizeDragging: (direction) => windowCall('start_resize_dragging', { direction: String(direction) }),
    onResized: (listener) => listen(RESIZED, listener),
    setAlwaysOnTop: (flag) => windowCall('set_always_on_top', { value: Boolean(flag) }),
    hide: () => windowCall('hide'),
    show: () => windowCall('show'),
    close: () => windowCall('close'),
    toggleMaximize: () => windowCall('internal_toggle_maximize'),
  });

  const runtime = Object.freeze({
    invoke,
    event: Object.freeze({ listen }),
    window: Object.freeze({ current: () => current }),
  });
  const hidden = { enumerable: false, configurable: false, writable: false };
  Object.defineProperty(window, '__ZORVEL_RUNTIME__', { ...hidden, value: runtime });
  Object.defineProperty(window, '__ZORVEL_RUNTIME_CHANNEL__', { ...hidden, value: Object.freeze({ reply, dispatch }) });

  // Drag regions: a primary press directly on a marked element moves the window, a double
  // press toggles maximize. Refusals are the permission table's business.
  document.addEventListener('mousedown', (event) => {
    const target = event.target;
    if (event.button !== 0 || !(target instanceof Element) || !target.hasAttribute(DRAG)) return;
    event.preventDefault();
    const call = event.detail === 2 ? windowCall('internal_toggle_maximize') : windowCall('start_dragging');
    call.catch((error) => console.warn(error));
  }, true);
)JS";

// Turns a value into a quoted script literal by way of JSON, so quotes, backslashes and control
// characters inside it arrive escaped: a"b becomes "a\"b".
std::string json_text(std::string_view value) {
  // The replace handler puts U+FFFD where bytes are not UTF-8; the default handler would throw
  // from dump instead.
  return nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string build_interface_script(std::string_view window_label) {
  // The directive has to be the first statement of the function to switch on strict mode, and the
  // function scope keeps the constants below out of the page's globals.
  std::string script = "(() => {\n  'use strict';\n";
  script += "  const HANDLER = " + json_text(kMessageHandler) + ";\n";
  script += "  const LABEL = " + json_text(window_label) + ";\n";
  script += "  const RESIZED = " + json_text(kResizedEvent) + ";\n";
  script += "  const DRAG = " + json_text(kDragRegionAttribute) + ";\n";
  // Comes after the four constants because the body reads HANDLER as soon as it runs, and a const
  // read before its declaration throws.
  script += kScriptBody;
  script += "})();\n";
  return script;
}

// The && guard makes the script do nothing in a page where the channel was never defined. For call
// 7, ok and the text [1,2], the call reads reply(7, true, [1,2]). The text is pasted in as source,
// so it must be one complete JSON value.
std::string reply_script(std::uint64_t call_id, bool ok, std::string_view json) {
  std::string script = "window.__ZORVEL_RUNTIME_CHANNEL__ && window.__ZORVEL_RUNTIME_CHANNEL__.reply(";
  // The page's ids are near 1.7e15, below 2^53, so these digits read back as exactly the number
  // that keys pending.
  script += std::to_string(call_id);
  script += ok ? ", true, " : ", false, ";
  script += json;
  script += ");";
  return script;
}

std::string event_script(std::string_view event, std::string_view payload_json) {
  std::string script = "window.__ZORVEL_RUNTIME_CHANNEL__ && window.__ZORVEL_RUNTIME_CHANNEL__.dispatch(";
  // The event name is raw text and needs quoting here, while the payload is already JSON; quoting
  // that too would hand listeners a string instead of the value.
  script += json_text(event);
  script += ", ";
  script += payload_json;
  script += ");";
  return script;
}

}  // namespace hollet::runtime
