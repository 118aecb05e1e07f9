// The stand-in web view runtime against a real Chromium: the environment and controller come through the loader's
// export, as they come to the host, and the page runs in the browser whose debugging address
// scripts/test-windows.sh passes in VELMO_WEBVIEW2_STANDIN_DEVTOOLS.
#include <windows.h>

#include <objbase.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/win32.h"
#include "shell/host/windows/com_object_windows.h"
#include "shell/host/windows/loader_windows.h"
#include "shell/host/windows/testing/standin_state_windows.h"
#include "shell/host/windows/webview2_abi.h"

namespace frelo::winhost {
namespace {

using Microsoft::WRL::ComPtr;
using namespace webview2;

// A completion or event handler of the test's own, answering one interface; it always answers S_OK.
template <class Interface, class... Args>
class TestHandler final : public ComObject<TestHandler<Interface, Args...>, Interface, Interface> {
 public:
  // The callback usually captures the test's locals by reference, so a handler must not be invoked
  // once those locals are gone.
  explicit TestHandler(std::function<void(Args...)> invoke) : invoke_(std::move(invoke)) {}
  // Interface and string arguments are only borrowed for the call. A callback that needs one later
  // copies the text or stores the pointer in a ComPtr, which adds its own reference.
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    invoke_(args...);
    return S_OK;
  }

 private:
  std::function<void(Args...)> invoke_;
};

// Runs this thread's message loop until `done` says so; false when a minute passes first.
bool PumpUntil(const std::function<bool()>& done) {
  // The limit is checked once per pass, between batches of messages, so a handler that blocks can
  // hold the loop beyond the minute. A condition that already holds returns true without waiting
  // or dispatching anything.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    // Waiting on no handles means waking for new messages only. The 100 ms limit makes the loop
    // look at the condition and the deadline again even when the queue stays silent.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    MSG message;
    // The queue is emptied before the condition is tested again, so several callbacks may run in
    // one pass. A condition on an exact count can therefore be overshot if extra events arrive
    // together.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

// Takes ownership of a string that a COM getter allocated: copies it, then frees it, so the
// pointer must not be used or passed here again. Null gives an empty string, and CoTaskMemFree
// accepts null, so a getter that left its output unset is harmless here.
std::wstring Take(LPWSTR text) {
  std::wstring copy = text ? text : L"";
  CoTaskMemFree(text);
  return copy;
}

// A page as a data: address, every byte that is not a letter or digit percent-encoded.
std::wstring DataUrl(const std::string& html) {
  std::string url = "data:text/html,";
  // The unsigned type keeps bytes above 0x7F non-negative, as isalnum requires. With everything
  // but letters and digits escaped, the address comes back from the browser unaltered, and the
  // test can compare it exactly with a message's source.
  for (unsigned char c : html) {
    if (std::isalnum(c)) {
      url += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the terminating null: '<' is 0x3C and
      // becomes "%3C".
      char escaped[4];
      std::snprintf(escaped, sizeof(escaped), "%%%02X", c);
      url += escaped;
    }
  }
  return base::win32::Widen(url);
}

struct Message {
  std::wstring source;
  std::wstring text;
};

// One long scenario whose steps build on each other: messages, navigations and requested only ever
// grow, so later checks use indexes that count on the earlier steps having added exactly one entry
// each. A step inserted in the middle shifts the ones after it.
TEST(StandinRuntimeTest, PageInChromiumRunsScriptsExchangesMessagesAndIsServedByTheHost) {
  auto devtools = testing::Variable(testing::kDevToolsVariable);
  // The skip leaves the test before COM is initialized, so there is nothing to undo on this path.
  if (!devtools)
    GTEST_SKIP() << "no Chromium to drive: scripts/test-windows.sh starts one and sets VELMO_WEBVIEW2_STANDIN_DEVTOOLS";
  // A single-threaded apartment, whose thread must pump messages; PumpUntil does that at each wait
  // below. SUCCEEDED also accepts S_FALSE, the answer when the thread is already initialized in
  // this mode.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  auto loader = Loader::Shared();
  ASSERT_TRUE(loader.has_value()) << loader.error().message();

  // Every callback must arrive on this thread.
  const DWORD this_thread = GetCurrentThreadId();
  // Counted rather than asserted inside each callback, and checked once near the end, so one
  // comparison covers every handler of the test.
  int callbacks_elsewhere = 0;
  auto on_this_thread = [&] {
    if (GetCurrentThreadId() != this_thread)
      ++callbacks_elsewhere;
  };

  ComPtr<ICoreWebView2Environment> environment;
  // E_PENDING marks "not called yet". The wait ends on any other value, so a failed creation ends
  // it at once and is reported by the assertion that follows instead of by a timeout.
  HRESULT environment_result = E_PENDING;
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> environment_created =
      new TestHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
          [&](HRESULT result, ICoreWebView2Environment* created) {
            on_this_thread();
            environment_result = result;
            // The assignment takes a reference, which keeps the environment alive after the
            // callback returns.
            environment = created;
          });
  ASSERT_EQ((*loader)->CreateEnvironmentWithOptions()(nullptr, nullptr, nullptr, environment_created.Get()), S_OK);
  // The result comes through the message loop, never within the call.
  EXPECT_EQ(environment_result, E_PENDING);
  ASSERT_TRUE(PumpUntil([&] { return environment_result != E_PENDING; }));
  ASSERT_EQ(environment_result, S_OK);
  ASSERT_TRUE(environment);

  // A message-only window of the built-in STATIC class needs no class registration and never
  // appears on screen. Its zero size does not matter, since the page's size comes from put_Bounds.
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_TRUE(window);
  ComPtr<ICoreWebView2Controller> controller;
  HRESULT controller_result = E_PENDING;
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> controller_created =
      new TestHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
          [&](HRESULT result, ICoreWebView2Controller* created) {
            on_this_thread();
            controller_result = result;
            controller = created;
          });
  ASSERT_EQ(environment->CreateCoreWebView2Controller(window, controller_created.Get()), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return controller_result != E_PENDING; }));
  ASSERT_EQ(controller_result, S_OK);
  ASSERT_TRUE(controller);
  ComPtr<ICoreWebView2Controller4> controller4;
  EXPECT_EQ(
      controller->QueryInterface(ICoreWebView2Controller4::kIid, reinterpret_cast<void**>(controller4.GetAddressOf())),
      S_OK);

  ComPtr<ICoreWebView2> web_view;
  ASSERT_EQ(controller->get_CoreWebView2(&web_view), S_OK);

  std::vector<Message> messages;
  // Each registration below overwrites this token. That is enough because the test never removes a
  // handler.
  EventRegistrationToken token{};
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> on_message =
      new TestHandler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                      ICoreWebView2WebMessageReceivedEventArgs*>(
          [&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            on_this_thread();
            LPWSTR source = nullptr;
            LPWSTR text = nullptr;
            // These checks do not stop the callback on failure, so both strings still reach Take
            // and are freed.
            EXPECT_EQ(args->get_Source(&source), S_OK);
            EXPECT_EQ(args->TryGetWebMessageAsString(&text), S_OK);
            messages.push_back({Take(source), Take(text)});
          });
  ASSERT_EQ(web_view->add_WebMessageReceived(on_message.Get(), &token), S_OK);
  std::vector<BOOL> navigations;
  ComPtr<ICoreWebView2NavigationCompletedEventHandler> on_navigation =
      new TestHandler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                      ICoreWebView2NavigationCompletedEventArgs*>(
          [&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            on_this_thread();
            BOOL success = FALSE;
            EXPECT_EQ(args->get_IsSuccess(&success), S_OK);
            navigations.push_back(success);
          });
  ASSERT_EQ(web_view->add_NavigationCompleted(on_navigation.Get(), &token), S_OK);

  // The host's own bridge, added as the host adds it: page code calls window.external.invoke.
  std::wstring script_id;
  ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> script_added =
      new TestHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
          [&](HRESULT result, LPCWSTR id) {
            on_this_thread();
            EXPECT_EQ(result, S_OK);
            // A null id becomes "?" so that the wait for a non-empty value ends and the check
            // after it fails promptly. The script result below uses the same mark.
            script_id = id ? id : L"?";
          });
  ASSERT_EQ(web_view->AddScriptToExecuteOnDocumentCreated(
                L"window.external={invoke:s=>window.chrome.webview.postMessage(s)}", script_added.Get()),
            S_OK);
  ASSERT_TRUE(PumpUntil([&] { return !script_id.empty(); }));
  EXPECT_NE(script_id, L"?");

  // Only the top-level document talks to the host: the frame's message, sent first, never arrives.
  const std::wstring page = DataUrl(
      "<title>Stand-in</title><script>"
      "chrome.webview.addEventListener('message', e => window.external.invoke('echo:' + e.data));"
      "</script><iframe srcdoc=\"<script>window.chrome.webview.postMessage('from a frame')</script>\" "
      "onload=\"window.external.invoke('hello')\"></iframe>");
  // The handlers and the bridge script are in place by now. The script runs only in documents
  // created after it was added, so navigating earlier would leave the page without
  // window.external.invoke.
  ASSERT_EQ(web_view->Navigate(page.c_str()), S_OK);
  // Waits for both, since the message and the completion are separate events. The exact comparison
  // that follows also shows that the frame's own load is not counted as a navigation.
  ASSERT_TRUE(PumpUntil([&] { return !navigations.empty() && !messages.empty(); }));
  EXPECT_EQ(navigations, std::vector<BOOL>{TRUE});
  EXPECT_EQ(messages[0].text, L"hello");
  EXPECT_EQ(messages[0].source, page);

  // The accented letter checks that text outside ASCII survives both directions: the page's
  // listener receives it, prefixes "echo:" and sends it back through the bridge.
  ASSERT_EQ(web_view->PostWebMessageAsString(L"ping \u00e9"), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return messages.size() == 2; }));
  EXPECT_EQ(messages[1].text, L"echo:ping \u00e9");
  EXPECT_EQ(messages[1].source, page);

  std::wstring result;
  ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> script_done =
      new TestHandler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>([&](HRESULT code, LPCWSTR json) {
        on_this_thread();
        EXPECT_EQ(code, S_OK);
        result = json ? json : L"?";
      });
  // The bounds are the page's viewport.
  ASSERT_EQ(controller->put_Bounds(RECT{10, 20, 650, 500}), S_OK);
  // The parentheses make the braces an object literal; without them they would start a block. The
  // frame entry shows that the frame does have postMessage, so the absence of its message comes
  // from filtering and not from a missing function.
  ASSERT_EQ(web_view->ExecuteScript(
                L"({title: document.title, sum: 1 + 1, list: [true, null, 'x'], size: [innerWidth, innerHeight],"
                L" frame: typeof frames[0].chrome.webview.postMessage})",
                script_done.Get()),
            S_OK);
  ASSERT_TRUE(PumpUntil([&] { return !result.empty(); }));
  EXPECT_EQ(result, LR"({"title":"Stand-in","sum":2,"list":[true,null,"x"],"size":[640,480],"frame":"function"})");

  // Requests for the host's own address are answered by the host: the page later (through a deferral), its
  // data at once. Any other request goes on to the network.
  std::vector<std::wstring> requested;
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> deferred_args;
  ComPtr<ICoreWebView2Deferral> deferral;
  // Used both inside the request handler and, for the deferred page, outside it. A failed ASSERT
  // in here leaves only this lambda, not the test.
  auto respond = [&](ICoreWebView2WebResourceRequestedEventArgs* args, const std::string& body,
                     const wchar_t* headers) {
    ComPtr<IStream> content;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &content), S_OK);
    ASSERT_EQ(content->Write(body.data(), static_cast<ULONG>(body.size()), nullptr), S_OK);
    // Writing leaves the position at the end of the stream; without the rewind a reader would
    // start there and find no body.
    ASSERT_EQ(content->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
    ComPtr<ICoreWebView2WebResourceResponse> response;
    ASSERT_EQ(environment->CreateWebResourceResponse(content.Get(), 200, L"OK", headers, &response), S_OK);
    ASSERT_EQ(args->put_Response(response.Get()), S_OK);
  };
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> on_request =
      new TestHandler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                      ICoreWebView2WebResourceRequestedEventArgs*>(
          [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            on_this_thread();
            ComPtr<ICoreWebView2WebResourceRequest> request;
            ASSERT_EQ(args->get_Request(&request), S_OK);
            LPWSTR uri = nullptr;
            ASSERT_EQ(request->get_Uri(&uri), S_OK);
            requested.push_back(Take(uri));
            ComPtr<ICoreWebView2HttpRequestHeaders> headers;
            ASSERT_EQ(request->get_Headers(&headers), S_OK);
            LPWSTR agent = nullptr;
            EXPECT_EQ(headers->GetHeader(L"User-Agent", &agent), S_OK);
            EXPECT_NE(Take(agent), L"");
            if (requested.back() == L"http://frelo.localhost/") {
              // Keeping the arguments and a deferral lets the handler return with no response set
              // while the request stays paused. The test answers it afterwards from outside the
              // handler.
              deferred_args = args;
              ASSERT_EQ(args->GetDeferral(&deferral), S_OK);
            } else if (requested.back() == L"http://frelo.localhost/data.json") {
              respond(args, "{\"figure\": 42}", L"Content-Type: application/json\r\nCache-Control: no-store");
            }
          });
  ASSERT_EQ(web_view->add_WebResourceRequested(on_request.Get(), &token), S_OK);
  ASSERT_EQ(web_view->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL), S_OK);
  ASSERT_EQ(web_view->Navigate(L"http://frelo.localhost/"), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return deferral != nullptr; }));
  respond(deferred_args.Get(),
          "<title>Served</title><script>"
          "fetch('/data.json').then(r => r.text()).then(t => window.external.invoke('fetched:' + t));"
          "</script>",
          L"Content-Type: text/html; charset=utf-8");
  ASSERT_EQ(deferral->Complete(), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return messages.size() == 3 && navigations.size() == 2; }));
  EXPECT_EQ(navigations[1], TRUE);
  // The space after the colon is kept because the page forwards the body as text, without parsing
  // it.
  EXPECT_EQ(messages[2].text, L"fetched:{\"figure\": 42}");
  EXPECT_EQ(messages[2].source, L"http://frelo.localhost/");
  EXPECT_EQ(requested[0], L"http://frelo.localhost/");
  EXPECT_EQ(requested[1], L"http://frelo.localhost/data.json");

  // A crash of the page's renderer is a failed render process.
  std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND> failures;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> on_failure =
      new TestHandler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
          [&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            on_this_thread();
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            EXPECT_EQ(args->get_ProcessFailedKind(&kind), S_OK);
            failures.push_back(kind);
          });
  ASSERT_EQ(web_view->add_ProcessFailed(on_failure.Get(), &token), S_OK);
  // The call itself succeeds, and the crash is reported later through the event, so the wait is on
  // failures and not on a further navigation.
  ASSERT_EQ(web_view->Navigate(L"chrome://crash"), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return !failures.empty(); }));
  EXPECT_EQ(failures, std::vector{COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED});

  EXPECT_EQ(callbacks_elsewhere, 0);
  EXPECT_EQ(controller->Close(), S_OK);
  // The test's own reference keeps the web view object alive after Close, so the call is still
  // valid and is answered with an error.
  EXPECT_EQ(web_view->Navigate(page.c_str()), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  // Left to the end of the scope, these pointers would be released only after CoUninitialize.
  web_view.Reset();
  controller4.Reset();
  controller.Reset();
  environment.Reset();
  DestroyWindow(window);
  CoUninitialize();
}

}  // namespace
}  // namespace frelo::winhost
