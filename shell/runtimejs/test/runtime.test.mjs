// The transport and runtime scripts in headless Chromium, with a fake web view transport that records messages.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { launchBrowser, openPage, startPageServer, takeSent } from "./harness.mjs";

let browser;
let server;

before(async () => {
  browser = await launchBrowser();
  server = await startPageServer();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const BINDINGS = JSON.stringify({
  jsbridge: {
    jsbridge: {
      AuthLink: { name: "jsbridge.jsbridge.AuthLink", outputs: [{ type: "string" }] },
      ClaimDailyReward: { name: "jsbridge.jsbridge.ClaimDailyReward", outputs: [{ type: "*Reward" }, { type: "error" }] },
    },
  },
  other: { svc: { "Say'Hi": { name: "other.svc.Say'Hi" } } },
});

function parseCall(message, kind = "C") {
  assert.equal(message[0], kind, `expected a "${kind}" message, got ${message}`);
  return JSON.parse(message.slice(1));
}

describe("transport", () => {
  test("loading sends runtime:ready through the Windows form", async () => {
    const page = await openPage(browser, server, { transport: "webview" });
    assert.deepEqual(await takeSent(page), ["runtime:ready"]);
    assert.deepEqual(await page.evaluate(() => window.__sentBy), ["webview"]);
  });

  test("with both forms present the Linux form carries the messages", async () => {
    const page = await openPage(browser, server, { transport: "both" });
    assert.deepEqual(await takeSent(page), ["runtime:ready"]);
    assert.deepEqual(await page.evaluate(() => window.__sentBy), ["webkit"]);
  });

  test("without a transport FreloInvoke stays undefined and the console says so", async () => {
    const page = await openPage(browser, server, { transport: "none" });
    const state = await page.evaluate(() => ({ invoke: typeof window.FreloInvoke, errors: window.__errors }));
    assert.equal(state.invoke, "undefined");
    assert.ok(state.errors.includes("Unsupported Platform"), JSON.stringify(state.errors));
  });
});

describe("calls", () => {
  test("a bound method sends a named call and resolves from its callback", async () => {
    const page = await openPage(browser, server, { bindings: BINDINGS });
    await takeSent(page);
    await page.evaluate(() => {
      window.__result = window.go.jsbridge.jsbridge.ClaimDailyReward(1, "two", { three: 3 });
    });
    const [message] = await takeSent(page);
    const call = parseCall(message);
    assert.equal(call.name, "jsbridge.jsbridge.ClaimDailyReward");
    assert.deepEqual(call.args, [1, "two", { three: 3 }]);
    assert.match(call.callbackID, /^jsbridge\.jsbridge\.ClaimDailyReward-\d+$/);
    assert.deepEqual(Object.keys(Object.fromEntries(Object.entries(call))), ["name", "args", "callbackID"]);

    const result = await page.evaluate((id) => {
      window.frelo.Callback(JSON.stringify({ result: { points: 5 }, error: null, callbackid: id }));
      return window.__result.then((r) => ({ r, pending: Object.keys(window.frelo.callbacks).length }));
    }, call.callbackID);
    assert.deepEqual(result, { r: { points: 5 }, pending: 0 });
  });

  test("an error in the callback rejects; a false-ish error resolves", async () => {
    const page = await openPage(browser, server, { bindings: BINDINGS });
    const outcomes = await page.evaluate(async () => {
      const settle = async (error, result) => {
        window.__sent.length = 0;
        const p = window.go.jsbridge.jsbridge.AuthLink();
        const id = JSON.parse(window.__sent[0].slice(1)).callbackID;
        window.frelo.Callback(JSON.stringify({ result, error, callbackid: id }));
        return p.then((v) => ["resolved", v], (e) => ["rejected", e]);
      };
      return [await settle("boom", null), await settle("", "link"), await settle(0, "zero"), await settle(null, null)];
    });
    assert.deepEqual(outcomes, [
      ["rejected", "boom"],
      ["resolved", "link"],
      ["resolved", "zero"],
      ["resolved", null],
    ]);
  });

  test("a time-out rejects with its text and leaves the entry pending", async () => {
    const page = await openPage(browser, server, { bindings: BINDINGS });
    const outcome = await page.evaluate(async () => {
      const fn = window.go.jsbridge.jsbridge.AuthLink;
      const before = fn.getTimeout();
      fn.setTimeout(20);
      window.__sent.length = 0;
      const error = await fn().then(
        () => null,
        (e) => e.message
      );
      const id = JSON.parse(window.__sent[0].slice(1)).callbackID;
      return { before, after: fn.getTimeout(), error, id, pending: Object.keys(window.frelo.callbacks) };
    });
    assert.equal(outcome.before, 0);
    assert.equal(outcome.after, 20);
    assert.equal(outcome.error, `Call to jsbridge.jsbridge.AuthLink timed out. Request ID: ${outcome.id}`);
    assert.deepEqual(outcome.pending, [outcome.id]);
  });

  test("numbered calls carry the number and their own time-out text", async () => {
    const page = await openPage(browser, server);
    await takeSent(page);
    const error = await page.evaluate(() =>
      window.ObfuscatedCall(7, ["a"], 10).then(
        () => null,
        (e) => e.message
      )
    );
    const [message] = await takeSent(page);
    const call = parseCall(message, "c");
    assert.equal(call.id, 7);
    assert.deepEqual(call.args, ["a"]);
    assert.match(call.callbackID, /^7-\d+$/);
    assert.equal(error, `Call to method 7 timed out. Request ID: ${call.callbackID}`);
  });

  test("bad callbacks throw: unknown identifiers and broken JSON", async () => {
    const page = await openPage(browser, server);
    await takeSent(page);
    const thrown = await page.evaluate(() => {
      const attempt = (text) => {
        try {
          window.frelo.Callback(text);
          return null;
        } catch (e) {
          return e.message;
        }
      };
      return {
        unknown: attempt(JSON.stringify({ result: 1, error: null, callbackid: "nobody-1" })),
        broken: attempt("{not json"),
        errors: window.__errors,
      };
    });
    assert.equal(thrown.unknown, "Callback 'nobody-1' not registered!!!");
    assert.ok(thrown.errors.includes("Callback 'nobody-1' not registered!!!"));
    assert.match(thrown.broken, /^Invalid JSON passed to callback: .+\. Message: \{not json$/);
    const sent = await takeSent(page);
    assert.deepEqual(sent, ["LD" + thrown.broken]);
  });

  test("runtime queries are system calls", async () => {
    const page = await openPage(browser, server);
    await takeSent(page);
    await page.evaluate(() => {
      const r = window.runtime;
      [r.WindowIsFullscreen(), r.WindowIsMaximised(), r.WindowIsMinimised(), r.WindowIsNormal(), r.WindowGetSize(),
        r.WindowGetPosition(), r.ScreenGetAll(), r.ClipboardGetText(), r.ClipboardSetText("hi"), r.Environment()];
    });
    const calls = (await takeSent(page)).map((m) => parseCall(m));
    assert.deepEqual(
      calls.map((c) => [c.name, c.args]),
      [
        [":frelo:WindowIsFullscreen", undefined],
        [":frelo:WindowIsMaximised", undefined],
        [":frelo:WindowIsMinimised", undefined],
        [":frelo:WindowIsNormal", undefined],
        [":frelo:WindowGetSize", undefined],
        [":frelo:WindowGetPos", undefined],
        [":frelo:ScreenGetAll", undefined],
        [":frelo:ClipboardGetText", undefined],
        [":frelo:ClipboardSetText", ["hi"]],
        [":frelo:Environment", undefined],
      ]
    );
  });
});

describe("bindings", () => {
  test("the description builds window.go and removes SetBindings", async () => {
    const page = await openPage(browser, server, { bindings: BINDINGS });
    const state = await page.evaluate(() => ({
      methods: Object.keys(window.go.jsbridge.jsbridge).sort(),
      quoted: typeof window.go.other.svc["Say'Hi"],
      setBindings: "SetBindings" in window.frelo,
      description: "frelobindings" in window,
    }));
    assert.deepEqual(state, {
      methods: ["AuthLink", "ClaimDailyReward"],
      quoted: "function",
      setBindings: false,
      description: false,
    });
  });

  test("no description leaves window.go empty and SetBindings in place", async () => {
    const page = await openPage(browser, server);
    const state = await page.evaluate(() => ({
      go: Object.keys(window.go),
      setBindings: typeof window.frelo.SetBindings,
    }));
    assert.deepEqual(state, { go: [], setBindings: "function" });
  });

  test("a description that is not JSON is reported on the console and builds nothing", async () => {
    const page = await openPage(browser, server, { bindings: "{oops" });
    const state = await page.evaluate(() => ({ go: Object.keys(window.go), errors: window.__errors.length }));
    assert.deepEqual(state.go, []);
    assert.equal(state.errors, 1);
  });
});

describe("events", () => {
  test("host notices reach page listeners with their values intact", async () => {
    const page = await openPage(browser, server);
    const got = await page.evaluate(() => {
      const seen = [];
      window.runtime.EventsOn("connection:refresh_state", (...args) => seen.push(args));
      // What the host's notify script runs: the JSON escaped into a single-quoted string.
      window.frelo.EventsNotify('{"name":"connection:refresh_state","data":["it\'s a \\\\ path",2]}');
      window.frelo.EventsNotify('{"name":"connection:refresh_state","data":null}');
      return seen;
    });
    assert.deepEqual(got, [["it's a \\ path", 2], []]);
    await assert.rejects(
      page.evaluate(() => window.frelo.EventsNotify("nope")),
      /Invalid JSON passed to Notify: nope/
    );
  });

  test("a used-up once listener turns the event off on the host", async () => {
    const page = await openPage(browser, server);
    await takeSent(page);
    const calls = await page.evaluate(() => {
      let n = 0;
      window.runtime.EventsOnce("tick", () => n++);
      window.frelo.EventsNotify('{"name":"tick","data":[]}');
      window.frelo.EventsNotify('{"name":"tick","data":[]}');
      return n;
    });
    assert.equal(calls, 1);
    assert.deepEqual(await takeSent(page), ["EXtick"]);
  });

  test("OnMultiple counts down; removers and EventsOff send EX", async () => {
    const page = await openPage(browser, server);
    await takeSent(page);
    const state = await page.evaluate(() => {
      let multi = 0;
      let kept = 0;
      window.runtime.EventsOnMultiple("m", () => multi++, 3);
      for (let i = 0; i < 5; i++) window.frelo.EventsNotify('{"name":"m","data":[]}');
      const off = window.runtime.EventsOn("r", () => kept++);
      window.runtime.EventsOn("r", () => kept++);
      off();
      window.frelo.EventsNotify('{"name":"r","data":[]}');
      const remaining = window.frelo.eventListeners.r.length;
      window.runtime.EventsOff("r", "x", "y");
      return { multi, kept, remaining };
    });
    assert.deepEqual(state, { multi: 3, kept: 1, remaining: 1 });
    assert.deepEqual(await takeSent(page), ["EXm", "EXr", "EXx", "EXy"]);
  });

  test("EventsEmit notifies the page's own listeners first, then the host", async () => {
    const page = await openPage(browser, server);
    await takeSent(page);
    const seen = await page.evaluate(() => {
      const seen = [];
      window.runtime.EventsOn("hello", (a, b) => seen.push([a, b, window.__sent.length]));
      window.runtime.EventsEmit("hello", "world", { n: 1 });
      return seen;
    });
    assert.deepEqual(seen, [["world", { n: 1 }, 0]]);
    assert.deepEqual(await takeSent(page), ['EE{"name":"hello","data":["world",{"n":1}]}']);
  });
});

describe("messages", () => {
  test("runtime functions send their messages", async () => {
    const page = await openPage(browser, server);
    await takeSent(page);
    const cases = [
      ["LogPrint", ["p"], "LPp"],
      ["LogTrace", ["t"], "LTt"],
      ["LogDebug", ["d"], "LDd"],
      ["LogInfo", ["i"], "LIi"],
      ["LogWarning", ["w"], "LWw"],
      ["LogError", ["e"], "LEe"],
      ["LogFatal", ["f"], "LFf"],
      ["SetLogLevel", [3], "LS3"],
      ["WindowCenter", [], "Wc"],
      ["WindowFullscreen", [], "WF"],
      ["WindowUnfullscreen", [], "Wf"],
      ["WindowHide", [], "WH"],
      ["WindowShow", [], "WS"],
      ["WindowMaximise", [], "WM"],
      ["WindowUnmaximise", [], "WU"],
      ["WindowToggleMaximise", [], "Wt"],
      ["WindowMinimise", [], "Wm"],
      ["WindowUnminimise", [], "Wu"],
      ["WindowReloadApp", [], "WR"],
      ["WindowSetDarkTheme", [], "WADT"],
      ["WindowSetLightTheme", [], "WALT"],
      ["WindowSetSystemDefaultTheme", [], "WASDT"],
      ["WindowSetTitle", ["Velmo"], "WTVelmo"],
      ["WindowSetSize", [800, 600], "Ws:800:600"],
      ["WindowSetMinSize", [400, 650], "Wz:400:650"],
      ["WindowSetMaxSize", [900, 900], "WZ:900:900"],
      ["WindowSetPosition", [10, -5], "Wp:10:-5"],
      ["WindowSetAlwaysOnTop", [true], "WATP:1"],
      ["WindowSetAlwaysOnTop", [0], "WATP:0"],
      ["WindowSetBackgroundColour", [1, 2, 3], 'Wr:{"r":1,"g":2,"b":3,"a":255}'],
      ["WindowSetBackgroundColour", [0, undefined, 7, 0], 'Wr:{"r":0,"g":0,"b":7,"a":255}'],
      ["WindowSetBackgroundColour", [9, 8, 7, 6], 'Wr:{"r":9,"g":8,"b":7,"a":6}'],
      ["BrowserOpenURL", ["https://example.invalid/x?y=1"], "BO:https://example.invalid/x?y=1"],
      ["Show", [], "S"],
      ["Hide", [], "H"],
      ["Quit", [], "Q"],
    ];
    const sent = await page.evaluate((cases) => {
      return cases.map(([fn, args]) => {
        window.__sent.length = 0;
        window.runtime[fn](...args);
        return window.__sent.slice();
      });
    }, cases);
    cases.forEach(([fn, args, expected], i) => assert.deepEqual(sent[i], [expected], `${fn}(${args.join(", ")})`));
  });

  test("the host's drag and drop property scripts set the flags", async () => {
    const page = await openPage(browser, server);
    const flags = await page.evaluate(() => {
      window.frelo.setCSSDragProperties("--my-drag", "yes");
      window.frelo.setCSSDropProperties("--my-drop", "here");
      const f = window.frelo.flags;
      return [f.cssDragProperty, f.cssDragValue, f.cssDropProperty, f.cssDropValue];
    });
    assert.deepEqual(flags, ["--my-drag", "yes", "--my-drop", "here"]);
  });
});

describe("mouse", () => {
  const body =
    '<div id="bar" style="--frelo-draggable: drag; height: 60px; background: #333">bar</div>' +
    '<div id="plain" style="height: 60px">plain</div>';

  test("a drag area starts a drag on the first move with the button held, once", async () => {
    const page = await openPage(browser, server, { body });
    await takeSent(page);
    await page.mouse.move(50, 30);
    await page.mouse.down();
    await page.mouse.up();
    assert.deepEqual(await takeSent(page), [], "press and release without moving sends nothing");

    await page.mouse.down();
    await page.mouse.move(60, 35);
    await page.mouse.move(70, 40);
    await page.mouse.up();
    assert.deepEqual(await takeSent(page), ["drag"]);

    await page.mouse.move(50, 90);
    await page.mouse.down();
    await page.mouse.move(60, 95);
    await page.mouse.up();
    assert.deepEqual(await takeSent(page), [], "outside the drag area");
  });

  test("a double click on a drag area does not drag; without deferral the press drags", async () => {
    const page = await openPage(browser, server, { body });
    await takeSent(page);
    await page.mouse.move(50, 30);
    await page.mouse.down({ clickCount: 2 });
    await page.mouse.move(60, 35);
    await page.mouse.up();
    assert.deepEqual(await takeSent(page), []);

    await page.evaluate(() => (window.frelo.flags.deferDragToMouseMove = false));
    await page.mouse.down();
    assert.deepEqual(await takeSent(page), ["drag"]);
    await page.mouse.up();
  });

  test("resize edges follow the pointer and a press sends the edge", async () => {
    const page = await openPage(browser, server, { body });
    await takeSent(page);
    // A frameless window's outer size is its page's size; headless Chromium reports the size of a window that
    // the emulated view does not fill, so the test window is made frameless in that sense.
    const size = await page.evaluate(() => {
      Object.defineProperty(window, "outerWidth", { get: () => window.innerWidth });
      Object.defineProperty(window, "outerHeight", { get: () => window.innerHeight });
      window.frelo.flags.enableResize = true;
      return { w: window.outerWidth, h: window.outerHeight };
    });
    const cursorAt = async (x, y) => {
      await page.mouse.move(x, y);
      return page.evaluate(() => [document.documentElement.style.cursor, window.frelo.flags.resizeEdge ?? null]);
    };
    const { w, h } = size;
    const cases = [
      [w - 3, h - 3, "se-resize"],
      [2, h - 3, "sw-resize"],
      [2, 2, "nw-resize"],
      [w - 3, 2, "ne-resize"],
      [2, 100, "w-resize"],
      [100, 2, "n-resize"],
      [100, h - 3, "s-resize"],
      [w - 3, 100, "e-resize"],
    ];
    for (const [x, y, edge] of cases) {
      assert.deepEqual(await cursorAt(x, y), [edge, edge], `at ${x},${y}`);
    }
    assert.deepEqual(await cursorAt(100, 100), ["", null], "away from the edges the cursor is restored");

    await cursorAt(w - 3, h - 3);
    await takeSent(page);
    await page.mouse.down();
    await page.mouse.up();
    assert.deepEqual(await takeSent(page), ["resize:se-resize"]);
  });

  test("context menu rule", async () => {
    const page = await openPage(browser, server, {
      body:
        '<input id="ro" readonly value="read only"><input id="rw" value="editable">' +
        '<input id="off" disabled value="disabled"><textarea id="ta"></textarea>' +
        '<div id="ce" contenteditable="true">editable div</div><p id="text">some text here</p>' +
        '<div id="show" style="--default-contextmenu: show">shown</div>' +
        '<div id="hide" style="--default-contextmenu: hide"><input id="hiddenInput"></div>',
    });
    await page.evaluate(() => {
      window.addEventListener("contextmenu", (e) => (window.__prevented = e.defaultPrevented));
    });
    const menuShown = (id) =>
      page.evaluate((id) => {
        const el = document.getElementById(id);
        const r = el.getBoundingClientRect();
        el.dispatchEvent(
          new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: r.left + 2, clientY: r.top + 2 })
        );
        return !window.__prevented;
      }, id);
    const cases = [
      ["ro", false],
      ["rw", true],
      ["off", false],
      ["ta", true],
      ["ce", true],
      ["text", false],
      ["show", true],
      ["hide", false],
      ["hiddenInput", false],
    ];
    for (const [id, shown] of cases) assert.equal(await menuShown(id), shown, id);

    // Selected text under the pointer keeps the menu.
    await page.evaluate(() => {
      const range = document.createRange();
      range.selectNodeContents(document.getElementById("text"));
      window.getSelection().addRange(range);
    });
    assert.equal(await menuShown("text"), true, "selected text");

    await page.evaluate(() => (window.frelo.flags.disableDefaultContextMenu = true));
    assert.equal(await menuShown("rw"), false, "menu disabled by the host");
  });
});

describe("file drop", () => {
  test("dropped files are posted with their position; the host's event reaches drop targets only", async () => {
    const page = await openPage(browser, server, {
      body:
        '<div id="target" style="--frelo-drop-target: drop; height: 80px">drop here</div>' +
        '<div id="elsewhere" style="height: 80px">not here</div>',
    });
    await takeSent(page);
    const result = await page.evaluate(() => {
      const calls = [];
      window.runtime.OnFileDrop("not a function");
      window.runtime.OnFileDrop((x, y, paths) => calls.push([x, y, paths]));
      window.frelo.flags.enableFreloDragAndDrop = true;
      const target = document.getElementById("target");
      const dt = new DataTransfer();
      dt.items.add(new File(["a"], "a.txt"));
      dt.items.add(new File(["b"], "b.txt"));
      target.dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: dt }));
      const activeAfterOver = target.classList.contains("frelo-drop-target-active");
      target.dispatchEvent(
        new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: dt, clientX: 10, clientY: 20 })
      );
      const activeAfterDrop = target.classList.contains("frelo-drop-target-active");
      // The host answers a drop with the event; only a point on a drop target reaches the callback.
      window.frelo.EventsNotify(JSON.stringify({ name: "frelo:file-drop", data: [10, 20, ["/tmp/a.txt"]] }));
      window.frelo.EventsNotify(JSON.stringify({ name: "frelo:file-drop", data: [10, 120, ["/tmp/b.txt"]] }));
      return { calls, activeAfterOver, activeAfterDrop, attached: window.__attached, errors: window.__errors };
    });
    assert.deepEqual(result.calls, [[10, 20, ["/tmp/a.txt"]]]);
    assert.equal(result.activeAfterOver, true);
    assert.equal(result.activeAfterDrop, false);
    assert.deepEqual(result.attached, ["a.txt", "b.txt"]);
    assert.ok(result.errors.includes("DragAndDropCallback is not a function"));
    assert.deepEqual(await takeSent(page), ["file:drop:10:20"]);

    await page.evaluate(() => window.runtime.OnFileDropOff());
    assert.deepEqual(await takeSent(page), ["EXfrelo:file-drop"]);
  });
});
