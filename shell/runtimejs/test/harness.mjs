// Shared set-up of the browser tests: Debian's Chromium through playwright-core, and a loopback server that serves
// the real transport and runtime scripts from this folder with test pages around them.
import { createRequire } from "node:module";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const scriptDir = path.resolve(here, "..");

export async function loadPlaywright() {
  const require = createRequire(import.meta.url);
  try {
    return require("playwright-core");
  } catch (e) {
    throw new Error(
      `playwright-core is not installed in ${scriptDir}/node_modules: run scripts/npm-deps.sh (npm ci) first (${e.message})`
    );
  }
}

export async function launchBrowser() {
  const { chromium } = await loadPlaywright();
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
}

// The binding line the asset server writes in front of the runtime script.
export function bindingPrologue(description) {
  const escaped = description.replace(/\\/g, "\\\\").replace(/'/g, "\\'").replace(/\n/g, "\\n");
  return `window.frelobindings='${escaped}';\n`;
}

// Starts the page server on 127.0.0.1 with a port chosen by the system. Pages are registered per test.
export async function startPageServer() {
  const pages = new Map();
  let next = 0;
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const send = (type, body) => {
      res.writeHead(200, { "Content-Type": type, "Cache-Control": "no-store" });
      res.end(body);
    };
    if (url.pathname === "/frelo/ipc.js") {
      return send("text/javascript", fs.readFileSync(path.join(scriptDir, "ipc.js")));
    }
    if (url.pathname === "/frelo/runtime.js") {
      const page = pages.get(url.searchParams.get("page"));
      const prologue = page && page.bindings != null ? bindingPrologue(page.bindings) : "";
      return send("text/javascript", prologue + fs.readFileSync(path.join(scriptDir, "runtime.js"), "utf8"));
    }
    const m = /^\/page\/(\d+)$/.exec(url.pathname);
    if (m && pages.has(m[1])) {
      const page = pages.get(m[1]);
      return send(
        "text/html; charset=utf-8",
        `<!DOCTYPE html><html><head><script src="/frelo/ipc.js"></script>` +
          `<script src="/frelo/runtime.js?page=${m[1]}"></script><style>${page.style || ""}</style></head>` +
          `<body style="margin:0">${page.body || ""}</body></html>`
      );
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    register(page) {
      const id = String(next++);
      pages.set(id, page);
      return `${base}/page/${id}`;
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// A fake web view transport installed before any page script: every posted message is recorded in
// window.__sent, files attached to a message in window.__attached. `kind` is "webview" (Windows form), "webkit"
// (Linux form), "both" or "none".
export function transportInit(kind) {
  return `(() => {
    window.__sent = [];
    window.__sentBy = [];
    window.__errors = [];
    const origError = console.error;
    console.error = function (...args) { window.__errors.push(args.map(String).join(" ")); origError.apply(console, args); };
    const kind = ${JSON.stringify(kind)};
    if (kind === "webview" || kind === "both") {
      window.chrome = window.chrome || {};
      window.chrome.webview = {
        postMessage(m) { window.__sent.push(m); window.__sentBy.push("webview"); },
        postMessageWithAdditionalObjects(m, objs) { window.__sent.push(m); window.__attached = Array.from(objs).map((f) => f.name); },
      };
    }
    if (kind === "webkit" || kind === "both") {
      window.webkit = { messageHandlers: { external: { postMessage(m) { window.__sent.push(m); window.__sentBy.push("webkit"); } } } };
    }
  })();`;
}

export async function openPage(browser, server, { transport = "webview", bindings = null, body = "", style = "" } = {}) {
  const context = await browser.newContext({ viewport: { width: 400, height: 300 } });
  const page = await context.newPage();
  await page.addInitScript(transportInit(transport));
  await page.goto(server.register({ bindings, body, style }));
  return page;
}

// Messages sent so far, and clears the record.
export async function takeSent(page) {
  return page.evaluate(() => window.__sent.splice(0));
}
