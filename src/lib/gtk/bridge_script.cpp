#include "lib/gtk/bridge_script.h"

#include "core/json/value.h"

namespace mirel::gtk {
namespace {

// Runs in the page's own world so that the page can call it. Everything it
// keeps (the token, the handler) stays inside the closure; the page sees only
// the frozen bridge object. Answers come back as one JSON text:
// {"ok":true,"value":...} or {"ok":false,"error":...}.
constexpr std::string_view kBridgeTemplate = R"JS((function () {
  "use strict";
  if (window.top !== window || window.__MIREL_IPC__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var port = handlers && handlers["@HANDLER@"];
  if (!port) return;
  var token = @TOKEN@;
  var windowLabel = @LABEL@;
  var listeners = new Map();
  var channels = new Map();
  var nextId = 1;
  function invoke(cmd, args) {
    var message = { token: token, cmd: String(cmd), args: args === undefined ? {} : args };
    var json;
    try { json = JSON.parse(JSON.stringify(message)); } catch (e) { return Promise.reject(String(e)); }
    return port.postMessage(json).then(function (text) {
      var answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }
  function listen(event, handler) {
    var id = nextId++;
    var forEvent = listeners.get(event);
    if (!forEvent) { forEvent = new Map(); listeners.set(event, forEvent); }
    forEvent.set(id, handler);
    return function unlisten() {
      var current = listeners.get(event);
      if (current) current.delete(id);
    };
  }
  function deliverEvent(event, payload) {
    var forEvent = listeners.get(event);
    if (!forEvent) return;
    Array.from(forEvent.values()).forEach(function (handler) {
      try { handler({ event: event, payload: payload }); } catch (e) { console.error(e); }
    });
  }
  // The shell learns of every channel the page opens and closes, in order with
  // the invokes, so that a command sending on a closed channel is told so.
  function notify(op, id) {
    port.postMessage({ token: token, op: op, id: id }).catch(function () {});
  }
  function createChannel(onmessage) {
    var id = nextId++;
    var channel = { id: id, onmessage: onmessage, toJSON: function () { return "__CHANNEL__:" + id; } };
    channels.set(id, channel);
    notify("channel_open", id);
    return channel;
  }
  function closeChannel(id) {
    if (channels.delete(id)) notify("channel_close", id);
  }
  function deliverChannel(id, message) {
    var channel = channels.get(id);
    if (channel && typeof channel.onmessage === "function") {
      try { channel.onmessage(message); } catch (e) { console.error(e); }
    }
  }
  var bridge = Object.freeze({
    windowLabel: windowLabel,
    invoke: invoke,
    listen: listen,
    createChannel: createChannel,
    closeChannel: closeChannel,
    deliverEvent: deliverEvent,
    deliverChannel: deliverChannel
  });
  Object.defineProperty(window, "__MIREL_IPC__", { value: bridge, writable: false, configurable: false });
  Object.defineProperty(window, "__MIREL_AI_DESKTOP__", { value: true, writable: false, configurable: false });
})();)JS";

std::string quoted(std::string_view text) {
  return mirel::json::Value(std::string(text)).dump(-1, ' ', true, mirel::json::Value::error_handler_t::replace);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string bridge_script(std::string_view window_label, std::string_view token) {
  std::string script(kBridgeTemplate);
  replace_all(script, "@HANDLER@", kBridgeHandlerName);
  replace_all(script, "@TOKEN@", quoted(token));
  replace_all(script, "@LABEL@", quoted(window_label));
  return script;
}

std::string event_delivery_script(std::string_view event_name, std::string_view payload_json) {
  return "window.__MIREL_IPC__&&window.__MIREL_IPC__.deliverEvent(" + quoted(event_name) + "," +
         std::string(payload_json) + ");";
}

std::string channel_delivery_script(std::uint64_t channel_id, std::string_view message_json) {
  return "window.__MIREL_IPC__&&window.__MIREL_IPC__.deliverChannel(" + std::to_string(channel_id) + "," +
         std::string(message_json) + ");";
}

}  // namespace mirel::gtk
