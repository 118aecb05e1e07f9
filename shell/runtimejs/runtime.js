// Page runtime script: the desktop shell's own code inside the page.
//
// It defines window.runtime (logging, events, window control, screens, browser, clipboard, file drop, environment,
// show, hide, quit), window.frelo (the host's entry points and the behaviour flags), the bound-method functions under
// window.go, and the mouse handlers for window dragging, border resizing and the context menu; then it tells the
// host that it is ready. Messages leave through window.FreloInvoke (the transport script, loaded first); the host
// answers calls through window.frelo.Callback and delivers events through window.frelo.EventsNotify.
(function () {
  "use strict";

  function send(message) {
    window.FreloInvoke(message);
  }

  // ---- Calls ----------------------------------------------------------------------------------------------------

  // Pending calls by identifier: {timeoutHandle, reject, resolve}.
  var callbacks = {};

  function randomNumber() {
    if (window.crypto) {
      var array = new Uint32Array(1);
      return window.crypto.getRandomValues(array)[0];
    }
    return Math.random() * 9007199254740991;
  }

  function newCallbackID(prefix) {
    var callbackID;
    do {
      callbackID = prefix + "-" + randomNumber();
    } while (callbacks[callbackID]);
    return callbackID;
  }

  function makeCall(prefix, timeoutText, message, timeout) {
    if (timeout == null) {
      timeout = 0;
    }
    return new Promise(function (resolve, reject) {
      var callbackID = newCallbackID(prefix);
      var timeoutHandle = null;
      if (timeout > 0) {
        // The entry stays in the table: a late answer still finds it and settles nothing twice.
        timeoutHandle = setTimeout(function () {
          reject(Error(timeoutText + " timed out. Request ID: " + callbackID));
        }, timeout);
      }
      callbacks[callbackID] = { timeoutHandle: timeoutHandle, reject: reject, resolve: resolve };
      try {
        send(message.text + JSON.stringify(message.payload(callbackID)));
      } catch (e) {
        console.error(e);
      }
    });
  }

  function Call(name, args, timeout) {
    return makeCall(
      name,
      "Call to " + name,
      {
        text: "C",
        payload: function (callbackID) {
          return { name: name, args: args, callbackID: callbackID };
        },
      },
      timeout
    );
  }

  function ObfuscatedCall(id, args, timeout) {
    return makeCall(
      String(id),
      "Call to method " + id,
      {
        text: "c",
        payload: function (callbackID) {
          return { id: id, args: args, callbackID: callbackID };
        },
      },
      timeout
    );
  }

  function Callback(incomingMessage) {
    var message;
    try {
      message = JSON.parse(incomingMessage);
    } catch (e) {
      var parseError = "Invalid JSON passed to callback: " + e.message + ". Message: " + incomingMessage;
      runtime.LogDebug(parseError);
      throw new Error(parseError);
    }
    var callbackID = message.callbackid;
    var callbackData = callbacks[callbackID];
    if (!callbackData) {
      var notRegistered = "Callback '" + callbackID + "' not registered!!!";
      console.error(notRegistered);
      throw new Error(notRegistered);
    }
    clearTimeout(callbackData.timeoutHandle);
    delete callbacks[callbackID];
    if (message.error) {
      callbackData.reject(message.error);
    } else {
      callbackData.resolve(message.result);
    }
  }

  // ---- Events ---------------------------------------------------------------------------------------------------

  // Page listeners by event name.
  var eventListeners = {};

  function Listener(eventName, callback, maxCallbacks) {
    this.eventName = eventName;
    this.maxCallbacks = maxCallbacks || -1;
    // Calls the user's function with the event's values; answers whether the listener is used up.
    this.Callback = function (data) {
      var args = Array.isArray(data) ? data : data == null ? [] : [data];
      callback.apply(null, args);
      if (this.maxCallbacks === -1) {
        return false;
      }
      this.maxCallbacks -= 1;
      return this.maxCallbacks === 0;
    };
  }

  function removeListener(eventName) {
    delete eventListeners[eventName];
    send("EX" + eventName);
  }

  function listenerOff(listener) {
    var eventName = listener.eventName;
    if (!eventListeners[eventName]) {
      return;
    }
    eventListeners[eventName] = eventListeners[eventName].filter(function (l) {
      return l !== listener;
    });
    if (eventListeners[eventName].length === 0) {
      removeListener(eventName);
    }
  }

  function EventsOnMultiple(eventName, callback, maxCallbacks) {
    eventListeners[eventName] = eventListeners[eventName] || [];
    var listener = new Listener(eventName, callback, maxCallbacks);
    eventListeners[eventName].push(listener);
    return function () {
      listenerOff(listener);
    };
  }

  function EventsOn(eventName, callback) {
    return EventsOnMultiple(eventName, callback, -1);
  }

  function EventsOnce(eventName, callback) {
    return EventsOnMultiple(eventName, callback, 1);
  }

  function notifyListeners(eventData) {
    var eventName = eventData.name;
    var listeners = eventListeners[eventName];
    if (!listeners) {
      return;
    }
    var remaining = listeners.slice();
    for (var i = listeners.length - 1; i >= 0; i -= 1) {
      if (listeners[i].Callback(eventData.data)) {
        remaining.splice(i, 1);
      }
    }
    if (remaining.length === 0) {
      removeListener(eventName);
    } else {
      eventListeners[eventName] = remaining;
    }
  }

  function EventsNotify(notifyMessage) {
    var message;
    try {
      message = JSON.parse(notifyMessage);
    } catch (e) {
      throw new Error("Invalid JSON passed to Notify: " + notifyMessage);
    }
    notifyListeners(message);
  }

  function EventsEmit(eventName) {
    var payload = { name: eventName, data: Array.prototype.slice.call(arguments, 1) };
    notifyListeners(payload);
    send("EE" + JSON.stringify(payload));
  }

  function EventsOff(eventName) {
    removeListener(eventName);
    Array.prototype.slice.call(arguments, 1).forEach(removeListener);
  }

  // ---- Bindings -------------------------------------------------------------------------------------------------

  function SetBindings(bindingsMap) {
    try {
      bindingsMap = JSON.parse(bindingsMap);
    } catch (e) {
      console.error(e);
      return;
    }
    window.go = window.go || {};
    Object.keys(bindingsMap).forEach(function (packageName) {
      window.go[packageName] = window.go[packageName] || {};
      Object.keys(bindingsMap[packageName]).forEach(function (structName) {
        window.go[packageName][structName] = window.go[packageName][structName] || {};
        Object.keys(bindingsMap[packageName][structName]).forEach(function (methodName) {
          window.go[packageName][structName][methodName] = (function () {
            var timeout = 0;
            var fullName = [packageName, structName, methodName].join(".");
            function dynamic() {
              return Call(fullName, Array.prototype.slice.call(arguments), timeout);
            }
            dynamic.setTimeout = function (newTimeout) {
              timeout = newTimeout;
            };
            dynamic.getTimeout = function () {
              return timeout;
            };
            return dynamic;
          })();
        });
      });
    });
  }

  // ---- File drop ------------------------------------------------------------------------------------------------

  var DROP_TARGET_ACTIVE = "frelo-drop-target-active";
  var dropFlags = {
    registered: false,
    defaultUseDropTarget: true,
    useDropTarget: true,
    nextDeactivate: null,
    nextDeactivateTimeout: null,
  };

  function checkStyleDropTarget(style) {
    var value = style.getPropertyValue(window.frelo.flags.cssDropProperty).trim();
    return value !== "" && value === window.frelo.flags.cssDropValue;
  }

  function deactivateAll() {
    Array.prototype.slice.call(document.getElementsByClassName(DROP_TARGET_ACTIVE)).forEach(function (el) {
      el.classList.remove(DROP_TARGET_ACTIVE);
    });
  }

  function onDragOver(e) {
    if (!window.frelo.flags.enableFreloDragAndDrop) {
      return;
    }
    e.dataTransfer.dropEffect = "copy";
    e.preventDefault();
    if (!dropFlags.useDropTarget) {
      return;
    }
    if (dropFlags.nextDeactivate) {
      dropFlags.nextDeactivate();
    }
    var element = e.target;
    if (!(element instanceof Element) || !checkStyleDropTarget(getComputedStyle(element))) {
      return;
    }
    for (var current = element; current; current = current.parentElement) {
      if (checkStyleDropTarget(current.style)) {
        current.classList.add(DROP_TARGET_ACTIVE);
      }
    }
  }

  function onDragLeave(e) {
    if (!window.frelo.flags.enableFreloDragAndDrop) {
      return;
    }
    e.preventDefault();
    if (!dropFlags.useDropTarget) {
      return;
    }
    if (!(e.target instanceof Element) || !checkStyleDropTarget(getComputedStyle(e.target))) {
      return;
    }
    if (dropFlags.nextDeactivateTimeout) {
      clearTimeout(dropFlags.nextDeactivateTimeout);
    }
    dropFlags.nextDeactivate = function () {
      deactivateAll();
      dropFlags.nextDeactivate = null;
      if (dropFlags.nextDeactivateTimeout) {
        clearTimeout(dropFlags.nextDeactivateTimeout);
        dropFlags.nextDeactivateTimeout = null;
      }
    };
    dropFlags.nextDeactivateTimeout = setTimeout(function () {
      if (dropFlags.nextDeactivate) {
        dropFlags.nextDeactivate();
      }
    }, 50);
  }

  function onDrop(e) {
    if (!window.frelo.flags.enableFreloDragAndDrop) {
      return;
    }
    e.preventDefault();
    if (CanResolveFilePaths()) {
      var files = [];
      if (e.dataTransfer.items) {
        Array.prototype.forEach.call(e.dataTransfer.items, function (item) {
          if (item.kind === "file") {
            var file = item.getAsFile();
            if (file) {
              files.push(file);
            }
          }
        });
      } else {
        files = Array.prototype.slice.call(e.dataTransfer.files);
      }
      ResolveFilePaths(e.x, e.y, files);
    }
    if (dropFlags.useDropTarget) {
      if (dropFlags.nextDeactivate) {
        dropFlags.nextDeactivate();
      }
      deactivateAll();
    }
  }

  function CanResolveFilePaths() {
    var webview = window.chrome && window.chrome.webview;
    return !!(webview && typeof webview.postMessageWithAdditionalObjects === "function");
  }

  function ResolveFilePaths(x, y, files) {
    if (CanResolveFilePaths()) {
      window.chrome.webview.postMessageWithAdditionalObjects("file:drop:" + x + ":" + y, files);
    }
  }

  function OnFileDrop(callback, useDropTarget) {
    if (typeof callback !== "function") {
      console.error("DragAndDropCallback is not a function");
      return;
    }
    if (dropFlags.registered) {
      return;
    }
    dropFlags.registered = true;
    dropFlags.useDropTarget = typeof useDropTarget === "boolean" ? useDropTarget : dropFlags.defaultUseDropTarget;
    window.addEventListener("dragover", onDragOver);
    window.addEventListener("dragleave", onDragLeave);
    window.addEventListener("drop", onDrop);
    var cb = callback;
    if (dropFlags.useDropTarget) {
      cb = function (x, y, paths) {
        var element = document.elementFromPoint(x, y);
        if (!element || !checkStyleDropTarget(getComputedStyle(element))) {
          return null;
        }
        callback(x, y, paths);
      };
    }
    EventsOn("frelo:file-drop", cb);
  }

  function OnFileDropOff() {
    window.removeEventListener("dragover", onDragOver);
    window.removeEventListener("dragleave", onDragLeave);
    window.removeEventListener("drop", onDrop);
    EventsOff("frelo:file-drop");
    dropFlags.registered = false;
  }

  // ---- The runtime object ---------------------------------------------------------------------------------------

  var runtime = {
    LogPrint: function (message) {
      send("LP" + message);
    },
    LogTrace: function (message) {
      send("LT" + message);
    },
    LogDebug: function (message) {
      send("LD" + message);
    },
    LogInfo: function (message) {
      send("LI" + message);
    },
    LogWarning: function (message) {
      send("LW" + message);
    },
    LogError: function (message) {
      send("LE" + message);
    },
    LogFatal: function (message) {
      send("LF" + message);
    },
    SetLogLevel: function (level) {
      send("LS" + level);
    },
    LogLevel: { TRACE: 1, DEBUG: 2, INFO: 3, WARNING: 4, ERROR: 5 },

    EventsOn: EventsOn,
    EventsOnce: EventsOnce,
    EventsOnMultiple: EventsOnMultiple,
    EventsEmit: EventsEmit,
    EventsOff: EventsOff,

    WindowReload: function () {
      window.location.reload();
    },
    WindowReloadApp: function () {
      send("WR");
    },
    WindowSetSystemDefaultTheme: function () {
      send("WASDT");
    },
    WindowSetLightTheme: function () {
      send("WALT");
    },
    WindowSetDarkTheme: function () {
      send("WADT");
    },
    WindowCenter: function () {
      send("Wc");
    },
    WindowSetTitle: function (title) {
      send("WT" + title);
    },
    WindowFullscreen: function () {
      send("WF");
    },
    WindowUnfullscreen: function () {
      send("Wf");
    },
    WindowIsFullscreen: function () {
      return Call(":frelo:WindowIsFullscreen");
    },
    WindowGetSize: function () {
      return Call(":frelo:WindowGetSize");
    },
    WindowSetSize: function (width, height) {
      send("Ws:" + width + ":" + height);
    },
    WindowSetMaxSize: function (width, height) {
      send("WZ:" + width + ":" + height);
    },
    WindowSetMinSize: function (width, height) {
      send("Wz:" + width + ":" + height);
    },
    WindowSetAlwaysOnTop: function (b) {
      send("WATP:" + (b ? "1" : "0"));
    },
    WindowSetPosition: function (x, y) {
      send("Wp:" + x + ":" + y);
    },
    WindowGetPosition: function () {
      return Call(":frelo:WindowGetPos");
    },
    WindowHide: function () {
      send("WH");
    },
    WindowShow: function () {
      send("WS");
    },
    WindowMaximise: function () {
      send("WM");
    },
    WindowToggleMaximise: function () {
      send("Wt");
    },
    WindowUnmaximise: function () {
      send("WU");
    },
    WindowIsMaximised: function () {
      return Call(":frelo:WindowIsMaximised");
    },
    WindowMinimise: function () {
      send("Wm");
    },
    WindowUnminimise: function () {
      send("Wu");
    },
    WindowIsMinimised: function () {
      return Call(":frelo:WindowIsMinimised");
    },
    WindowIsNormal: function () {
      return Call(":frelo:WindowIsNormal");
    },
    WindowSetBackgroundColour: function (R, G, B, A) {
      send("Wr:" + JSON.stringify({ r: R || 0, g: G || 0, b: B || 0, a: A || 255 }));
    },

    ScreenGetAll: function () {
      return Call(":frelo:ScreenGetAll");
    },
    BrowserOpenURL: function (url) {
      send("BO:" + url);
    },
    ClipboardGetText: function () {
      return Call(":frelo:ClipboardGetText");
    },
    ClipboardSetText: function (text) {
      return Call(":frelo:ClipboardSetText", [text]);
    },

    OnFileDrop: OnFileDrop,
    OnFileDropOff: OnFileDropOff,
    CanResolveFilePaths: CanResolveFilePaths,
    ResolveFilePaths: ResolveFilePaths,

    Environment: function () {
      return Call(":frelo:Environment");
    },
    Show: function () {
      send("S");
    },
    Hide: function () {
      send("H");
    },
    Quit: function () {
      send("Q");
    },
  };

  // ---- Loading --------------------------------------------------------------------------------------------------

  window.ObfuscatedCall = ObfuscatedCall;
  window.go = {};
  window.runtime = runtime;
  window.frelo = {
    Callback: Callback,
    EventsNotify: EventsNotify,
    SetBindings: SetBindings,
    eventListeners: eventListeners,
    callbacks: callbacks,
    flags: {
      disableScrollbarDrag: false,
      disableDefaultContextMenu: false,
      enableResize: false,
      defaultCursor: null,
      borderThickness: 6,
      shouldDrag: false,
      deferDragToMouseMove: true,
      cssDragProperty: "--frelo-draggable",
      cssDragValue: "drag",
      cssDropProperty: "--frelo-drop-target",
      cssDropValue: "drop",
      enableFreloDragAndDrop: false,
    },
  };

  if (window.frelobindings) {
    window.frelo.SetBindings(window.frelobindings);
    delete window.frelo.SetBindings;
  }
  delete window.frelobindings;

  window.frelo.setCSSDragProperties = function (property, value) {
    window.frelo.flags.cssDragProperty = property;
    window.frelo.flags.cssDragValue = value;
  };
  window.frelo.setCSSDropProperties = function (property, value) {
    window.frelo.flags.cssDropProperty = property;
    window.frelo.flags.cssDropValue = value;
  };

  // ---- Mouse ----------------------------------------------------------------------------------------------------

  var flags = window.frelo.flags;

  function isDragArea(e) {
    if (!(e.target instanceof Element)) {
      return false;
    }
    var value = window.getComputedStyle(e.target).getPropertyValue(flags.cssDragProperty);
    if (value) {
      value = value.trim();
    }
    return value === flags.cssDragValue && e.buttons === 1 && e.detail === 1;
  }

  function setResize(cursor) {
    document.documentElement.style.cursor = cursor || flags.defaultCursor;
    flags.resizeEdge = cursor;
  }

  window.addEventListener("mousedown", function (e) {
    if (flags.resizeEdge) {
      send("resize:" + flags.resizeEdge);
      e.preventDefault();
      return;
    }
    if (isDragArea(e)) {
      if (flags.disableScrollbarDrag) {
        // A press beyond the client area is on the element's scroll bar.
        if (e.offsetX > e.target.clientWidth || e.offsetY > e.target.clientHeight) {
          return;
        }
      }
      if (flags.deferDragToMouseMove) {
        flags.shouldDrag = true;
      } else {
        e.preventDefault();
        send("drag");
      }
    } else {
      flags.shouldDrag = false;
    }
  });

  window.addEventListener("mouseup", function () {
    flags.shouldDrag = false;
  });

  window.addEventListener("mousemove", function (e) {
    if (flags.shouldDrag) {
      flags.shouldDrag = false;
      var mousePressed = e.buttons !== undefined ? e.buttons : e.which;
      if (mousePressed > 0) {
        send("drag");
        return;
      }
    }
    if (!flags.enableResize) {
      return;
    }
    if (flags.defaultCursor == null) {
      flags.defaultCursor = document.documentElement.style.cursor;
    }
    var t = flags.borderThickness;
    var right = window.outerWidth - e.clientX < t;
    var left = e.clientX < t;
    var top = e.clientY < t;
    var bottom = window.outerHeight - e.clientY < t;

    if (!left && !right && !top && !bottom && flags.resizeEdge !== undefined) {
      setResize();
    } else if (right && bottom) {
      setResize("se-resize");
    } else if (left && bottom) {
      setResize("sw-resize");
    } else if (left && top) {
      setResize("nw-resize");
    } else if (top && right) {
      setResize("ne-resize");
    } else if (left) {
      setResize("w-resize");
    } else if (top) {
      setResize("n-resize");
    } else if (bottom) {
      setResize("s-resize");
    } else if (right) {
      setResize("e-resize");
    }
  });

  window.addEventListener("contextmenu", function (e) {
    if (flags.disableDefaultContextMenu) {
      e.preventDefault();
      return;
    }
    processDefaultContextMenu(e);
  });

  function processDefaultContextMenu(event) {
    var element = event.target;
    if (!(element instanceof Element)) {
      event.preventDefault();
      return;
    }
    var action = window.getComputedStyle(element).getPropertyValue("--default-contextmenu").trim();
    if (action === "show") {
      return;
    }
    if (action === "hide") {
      event.preventDefault();
      return;
    }
    if (element.isContentEditable) {
      return;
    }
    var selection = window.getSelection();
    var hasSelection = selection.toString().length > 0;
    if (hasSelection) {
      for (var i = 0; i < selection.rangeCount; i++) {
        var rects = selection.getRangeAt(i).getClientRects();
        for (var j = 0; j < rects.length; j++) {
          if (document.elementFromPoint(rects[j].left, rects[j].top) === element) {
            return;
          }
        }
      }
    }
    if (element.tagName === "INPUT" || element.tagName === "TEXTAREA") {
      if (hasSelection || (!element.readOnly && !element.disabled)) {
        return;
      }
    }
    event.preventDefault();
  }

  try {
    send("runtime:ready");
  } catch (e) {
    console.error(e);
  }
})();
