// End to end: the test host (shell/assetserver/testing) serves the embedded test page through the asset server with
// the real transport and runtime scripts inserted, headless Chromium loads it, and the page reaches the shell's real
// dispatcher, binding registry and event hub through a fake web view transport: messages are posted to the host,
// and the scripts the host runs in the page (callbacks, event notices) come back through a long poll.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import readline from "node:readline";

import { launchBrowser } from "./harness.mjs";

let browser;
let host;
let base;

before(async () => {
  const hostPath = process.env.FRELO_TESTHOST;
  if (!hostPath) throw new Error("FRELO_TESTHOST must name the test host program (CTest sets it)");
  host = spawn(hostPath, [], { stdio: ["ignore", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: host.stdout });
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the test host did not report its port")), 30000);
    host.once("exit", (code) => reject(new Error(`the test host ended with ${code}`)));
    lines.on("line", (line) => {
      const m = /^PORT (\d+)$/.exec(line);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
  });
  base = `http://127.0.0.1:${port}`;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  host?.kill();
});

// The web view channel as the desktop host provides it: window.chrome.webview.postMessage hands a message to the
// host, and the host runs scripts in the page. Each page load has its own identifier; after its "runtime:ready" the
// page polls for scripts until the host answers that a newer page took over. Scripts that throw are recorded.
const TRANSPORT = `(() => {
  const page = Date.now().toString(36) + "-" + Math.random().toString(36).slice(2);
  window.__scriptErrors = [];
  const run = (scripts) => {
    for (const script of scripts) {
      try {
        (0, eval)(script);
      } catch (e) {
        window.__scriptErrors.push(String((e && e.message) || e));
      }
    }
  };
  const poll = async () => {
    for (;;) {
      let response;
      try {
        response = await fetch("/frelo/scripts?page=" + page, { cache: "no-store" });
      } catch (e) {
        return;
      }
      if (response.status !== 200) return;
      run(await response.json());
    }
  };
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage(message) {
      const sent = fetch("/frelo/message?page=" + page, { method: "POST", body: message });
      if (message === "runtime:ready") sent.then(poll);
    },
  };
})();`;

// Bound on any single wait in the page; a call that never gets its callback fails with a time-out instead of hanging.
const BOUND = 20000;

// Opens the index page and waits until the host has answered the runtime's ready signal.
async function openHostPage() {
  const page = await browser.newPage();
  await page.addInitScript(TRANSPORT);
  await page.goto(base + "/");
  await waitForHost(page);
  return page;
}

async function waitForHost(page) {
  await page.waitForFunction(() => window.frelo && window.frelo.flags.cssDragProperty === "--velmo-drag", null, {
    timeout: BOUND,
  });
  await page.evaluate((bound) => {
    for (const method of Object.values(window.go.test.Echo)) method.setTimeout(bound);
  }, BOUND);
}

async function scriptErrors(page) {
  return page.evaluate(() => window.__scriptErrors);
}

test("the served page carries the scripts, the bindings and the host's drag and drop properties", async () => {
  const page = await openHostPage();
  const state = await page.evaluate(() => ({
    head: Array.from(document.head.children)
      .slice(0, 2)
      .map((s) => new URL(s.src).pathname),
    title: document.title,
    methods: Object.keys(window.go.test.Echo).sort(),
    bindingsLeft: "frelobindings" in window,
    setBindingsLeft: "SetBindings" in window.frelo,
    css: [
      window.frelo.flags.cssDragProperty,
      window.frelo.flags.cssDragValue,
      window.frelo.flags.cssDropProperty,
      window.frelo.flags.cssDropValue,
    ],
  }));
  assert.deepEqual(state, {
    head: ["/frelo/ipc.js", "/frelo/runtime.js"],
    title: "Velmo",
    methods: ["Announce", "Describe", "Fail", "Greet"],
    bindingsLeft: false,
    setBindingsLeft: false,
    css: ["--velmo-drag", "move", "--velmo-drop", "target"],
  });

  const missing = await page.evaluate(async () => {
    const r = await fetch("/nothing/here/");
    return { status: r.status, text: await r.text() };
  });
  assert.equal(missing.status, 200);
  assert.match(missing.text, /index\.html not found/);
  await page.close();
});

test("bound methods resolve and reject with what the C++ methods return", { timeout: 120000 }, async () => {
  const page = await openHostPage();
  const results = await page.evaluate(async () => {
    const echo = window.go.test.Echo;
    const settle = (p) =>
      p.then(
        (value) => ({ value }),
        (error) => ({ error: String(error instanceof Error ? error.message : error) })
      );
    return {
      greet: await settle(echo.Greet("Velmo")),
      greetNull: await settle(echo.Greet(null)),
      fail: await settle(echo.Fail()),
      tooMany: await settle(echo.Greet("a", "b")),
      wrongType: await settle(echo.Greet(5)),
      describe: await settle(echo.Describe()),
      numbered: await settle(window.ObfuscatedCall(3, ["numbers"], 20000)),
      numberedFail: await settle(window.ObfuscatedCall(2, [], 20000)),
      // Concurrent calls are matched to their callbacks by identifier only.
      many: await Promise.all(Array.from({ length: 20 }, (_, i) => echo.Greet("n" + i))),
      pending: Object.keys(window.frelo.callbacks).length,
    };
  });
  assert.deepEqual(results.greet, { value: "Hello, Velmo!" });
  assert.deepEqual(results.greetNull, { value: "Hello, !" });
  assert.deepEqual(results.fail, { error: "greeting failed" });
  assert.deepEqual(results.tooMany, {
    error: "error parsing arguments: received 2 arguments to method 'test.Echo.Greet', expected 1",
  });
  assert.match(results.wrongType.error ?? "", /^error parsing arguments: ./);
  assert.deepEqual(results.describe, { value: { text: "it's \"odd\" \\ \u2028 <b>&amp;</b>" } });
  assert.deepEqual(results.numbered, { value: "Hello, numbers!" });
  assert.deepEqual(results.numberedFail, { error: "greeting failed" });
  assert.deepEqual(
    results.many,
    Array.from({ length: 20 }, (_, i) => `Hello, n${i}!`)
  );
  assert.equal(results.pending, 0);

  // A number nobody registered gets no callback: only the call's own time-out ends it, and its entry stays.
  const unregistered = await page.evaluate(async () => {
    const error = await window.ObfuscatedCall(99, [], 300).then(
      () => null,
      (e) => e.message
    );
    return { error, pending: Object.keys(window.frelo.callbacks) };
  });
  assert.match(unregistered.error, /^Call to method 99 timed out\. Request ID: 99-\d+$/);
  assert.equal(unregistered.pending.length, 1);
  assert.ok(unregistered.error.endsWith(unregistered.pending[0]));

  assert.deepEqual(await scriptErrors(page), []);
  await page.close();
});

test("system calls reach the host", async () => {
  const page = await openHostPage();
  const results = await page.evaluate(async () => ({
    environment: await window.runtime.Environment(),
    set: await window.runtime.ClipboardSetText("copied 'text' \\ <here>"),
    got: await window.runtime.ClipboardGetText(),
    size: await window.runtime.WindowGetSize(),
  }));
  assert.equal(results.environment.buildType, "production");
  assert.equal(results.environment.platform, "linux");
  assert.equal(typeof results.environment.arch, "string");
  assert.notEqual(results.environment.arch, "");
  assert.equal(results.set, true);
  assert.equal(results.got, "copied 'text' \\ <here>");
  assert.deepEqual(results.size, { w: 1024, h: 768 });
  assert.deepEqual(await scriptErrors(page), []);
  await page.close();
});

test("events travel between the page and the host's event hub", async () => {
  const page = await openHostPage();
  const results = await page.evaluate(async () => {
    const runtime = window.runtime;
    const seen = [];
    // Emitted by C++ during the call: the notice is run in the page before the call's callback.
    runtime.EventsOn("host:news", (value) => seen.push(["news", value]));
    await window.go.test.Echo.Announce("host:news", { text: "it's a \\ 'quoted' </script> test" });
    seen.push(["resolved"]);

    // From the page: its own listeners hear it at once; the host's listener answers with "host:pong".
    const local = [];
    runtime.EventsOn("page:ping", (...data) => local.push(data));
    const pong = new Promise((resolve, reject) => {
      runtime.EventsOnce("host:pong", (...data) => resolve(data));
      setTimeout(() => reject(new Error("no host:pong")), 20000);
    });
    runtime.EventsEmit("page:ping", "hi", 2);
    return { seen, pong: await pong, local };
  });
  assert.deepEqual(results.seen, [["news", { text: "it's a \\ 'quoted' </script> test" }], ["resolved"]]);
  assert.deepEqual(results.pong, ["hi", 2]);
  // Heard once, from the page itself: the host does not send a page's event back to it.
  assert.deepEqual(results.local, [["hi", 2]]);
  assert.deepEqual(await scriptErrors(page), []);
  await page.close();
});

test("after a reload the new page is the one the host answers", async () => {
  const page = await openHostPage();
  await page.reload();
  await waitForHost(page);
  const greeting = await page.evaluate(() => window.go.test.Echo.Greet("again"));
  assert.equal(greeting, "Hello, again!");
  assert.deepEqual(await scriptErrors(page), []);
  await page.close();
});
