// Transport script: defines window.FreloInvoke, the one function through which the page sends a text message to
// the desktop host. The host's web view provides the channel: a web view message port on Windows, a script
// message handler named "external" on Linux. When both exist the latter is used.
(function () {
  "use strict";
  var send = null;
  if (window.chrome && window.chrome.webview && typeof window.chrome.webview.postMessage === "function") {
    send = function (message) {
      window.chrome.webview.postMessage(message);
    };
  }
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (handlers && handlers.external && typeof handlers.external.postMessage === "function") {
    send = function (message) {
      window.webkit.messageHandlers.external.postMessage(message);
    };
  }
  if (send === null) {
    console.error("Unsupported Platform");
    return;
  }
  window.FreloInvoke = send;
})();
