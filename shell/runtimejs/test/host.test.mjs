// End to end: the test host serves the embedded test page through the asset server (with the real transport and
// runtime scripts inserted), headless Chromium loads it, and a bound method is called through the page's transport,
// the host's message endpoint and its message processor, with the callback delivered back into the page.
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

// The host's side of the web view channel: messages go to the host's endpoint, and what it answers is run as
// window.frelo.Callback, as the desktop host does.
const TRANSPORT = `
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage(message) {
      fetch("/frelo/message", { method: "POST", body: message })
        .then((r) => r.text())
        .then((text) => { if (text) window.frelo.Callback(text); });
    },
  };`;

test("a page served by the asset server calls a bound method end to end", async () => {
  const page = await browser.newPage();
  await page.addInitScript(TRANSPORT);
  await page.goto(base + "/");
  const state = await page.evaluate(async () => {
    const echo = window.go.test.Echo;
    echo.Greet.setTimeout(20000);
    return {
      head: Array.from(document.head.children)
        .slice(0, 2)
        .map((s) => new URL(s.src).pathname),
      greeting: await echo.Greet("Velmo"),
      failure: await echo.Fail().then(
        () => "resolved",
        (e) => e
      ),
      pending: Object.keys(window.frelo.callbacks).length,
      title: document.title,
    };
  });
  assert.deepEqual(state, {
    head: ["/frelo/ipc.js", "/frelo/runtime.js"],
    greeting: "Hello, Velmo!",
    failure: "greeting failed",
    pending: 0,
    title: "Velmo",
  });

  const missing = await page.evaluate(async () => {
    const r = await fetch("/nothing/here/");
    return { status: r.status, text: await r.text() };
  });
  assert.equal(missing.status, 200);
  assert.match(missing.text, /index\.html not found/);
});
