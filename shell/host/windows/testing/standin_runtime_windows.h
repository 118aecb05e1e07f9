// The stand-in web view runtime: COM objects behind the web view's interfaces (environment, controller, web view,
// settings, and the events the host registers for) whose pages are pages of a real Chromium, driven through its
// DevTools protocol (devtools_page.h). Test-only; the stand-in loader hands it out.
//
// What the runtime does, it does as the platform documents it: objects are used on the thread that created the
// environment, and every completion and event handler is called on that thread, from its message loop (the
// stand-in posts to a hidden message-only window of the thread). `Navigate` opens the address in the page,
// `AddScriptToExecuteOnDocumentCreated` adds a script run in every new document, `ExecuteScript` evaluates the
// script and answers its value as JSON ("null" for undefined, a value that JSON cannot hold, or an exception).
// The page's `window.chrome.webview` (`postMessage`, `addEventListener`/`removeEventListener` for "message") is
// made by a document-creation script over a DevTools binding; a message from the top-level document reaches
// `WebMessageReceived` with that document's address as its source, and `PostWebMessageAsString`/`AsJson` deliver
// a "message" event to the page's listeners. `NavigationCompleted` follows the page's load event, or a navigation
// that the browser refused. Requests that match a filter of `AddWebResourceRequestedFilter` are paused in the
// browser and raised as `WebResourceRequested`; once the handlers have returned and their deferrals are complete,
// the request is answered with the response they set (made by `CreateWebResourceResponse`) or goes on with the
// headers they changed. The controller's bounds are the page's viewport size; a crash of the page's renderer is
// `ProcessFailed` with the render process kind. Settings are kept and answered but not applied to the page;
// permission, full-screen and key events are accepted for registration and never raised.
#pragma once

#include <string>

#include "shell/host/windows/webview2_abi.h"

namespace frelo::winhost::testing {

// Starts creating an environment whose pages live in the browser at `devtools_address` ("host:port"); `handler`
// gets it later, on the calling thread, through that thread's message loop.
HRESULT CreateStandinEnvironment(const std::string& devtools_address,
                                 webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace frelo::winhost::testing
