// The web view on the runtime's COM interfaces. Every object is used on the window's thread, which created the
// environment; the runtime calls the handlers there, from the window's message loop.
#include <windows.h>

#include <objbase.h>
#include <wrl/client.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/http/url.h"
#include "base/task.h"
#include "base/win32.h"
#include "shell/assetserver/assetserver.h"
#include "shell/assetserver/webview.h"
#include "shell/host/windows/com_object_windows.h"
#include "shell/host/windows/loader_windows.h"
#include "shell/host/windows/main_window_windows.h"
// The Windows headers name MessageBoxW this way; nothing here means the runtime check's function of that name.
#undef MessageBox
#include "shell/host/windows/runtime_check.h"
#include "shell/host/windows/webview2_abi.h"
#include "shell/host/windows/webview2_host.h"
#include "shell/host/windows/webview2_host_windows.h"

namespace frelo::winhost {
namespace {

using Microsoft::WRL::ComPtr;
using namespace webview2;

// The cast to unsigned keeps the hexadecimal form readable: E_POINTER is a negative HRESULT,
// -2147467261, and prints as 0x80004003 instead of a number with a minus sign.
std::string HresultText(HRESULT hr) {
  return fmt::format("{} (0x{:08x})", base::win32::ErrorText(static_cast<unsigned long>(hr)),
                     static_cast<std::uint32_t>(hr));
}

// Takes a string the runtime allocated.
std::string Take(LPWSTR text) {
  // Ownership passes in here: the buffer is freed once it has been copied, so the caller must not
  // touch the pointer again. A null pointer gives an empty string, and CoTaskMemFree accepts null.
  std::string copy = text ? base::win32::Narrow(text) : std::string();
  CoTaskMemFree(text);
  return copy;
}

// The environment's options: the browser arguments; the rest stays at the runtime's defaults.
class EnvironmentOptions final
    : public ComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(std::wstring arguments) : arguments_(std::move(arguments)) {}

  // By COM's convention the caller frees a returned string, so the getters hand out a copy in task
  // memory and never the member's own buffer.
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return CopyToTaskMemory(arguments_, value);
  }
  // Null has to be turned into an empty string first, because assigning a null pointer to a
  // std::wstring is undefined. The other string setters do the same.
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return CopyToTaskMemory(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return CopyToTaskMemory(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow)
      return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  std::wstring arguments_;
  std::wstring language_;
  // The oldest runtime the program accepts (the start-up check installs or updates to it); capabilities of later
  // versions are used only after the runtime's version has been compared.
  std::wstring target_version_ = base::win32::Widen(kMinimumRuntimeVersion);
  BOOL single_sign_on_ = FALSE;
};

// The web view's objects of one answered request. They are released on the window's thread: after the answer,
// or, when the request is dropped unanswered, through the host's queue.
struct PendingAnswer {
  ComPtr<ICoreWebView2WebResourceResponse> response;
  ComPtr<ICoreWebView2Deferral> deferral;
  // Queues a function for the window's thread. The destructor may run on whichever thread drops
  // the last reference, so it needs this to get the two objects back to where they belong.
  std::function<void(std::function<void()>)> invoke;

  ~PendingAnswer() {
    if (!response && !deferral)
      return;
    if (!invoke)
      return;  // nothing can reach the window's thread: leave them
    // The pair goes to the heap behind a raw pointer so that the queued function alone decides
    // when it is released. Captured directly, the ComPtrs would be shared by copies of the
    // std::function, and the last copy could be destroyed on another thread.
    auto* objects = new std::pair(std::move(response), std::move(deferral));
    invoke([objects] {
      // Completing the deferral with the 500 set at creation answers the request.
      if (objects->second)
        (void)objects->second->Complete();
      delete objects;
    });
  }
};

// The request adapter: the runtime's request becomes the asset server's request. Everything is read here, on the
// window's thread; the answer is put into the response object set at creation, and the deferral completed, on the
// window's thread too, through `invoke_sync`.
base::Result<std::unique_ptr<assetserver::webview::Request>> NewRequest(
    ICoreWebView2Environment* environment,
    ICoreWebView2WebResourceRequestedEventArgs* args,
    const std::function<void(std::function<void()>)>& invoke,
    const std::function<void(const std::function<void()>&)>& invoke_sync,
    std::shared_ptr<const logger::ShellLogger> logger) {
  // Order matters from here on: response, then deferral, then the reading of the request. Once the
  // deferral is held, a return with an error drops the last reference to the answer, whose
  // destructor completes the deferral through the queue, and the page gets the 500 instead of
  // waiting.
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (HRESULT hr = args->get_Request(&request); FAILED(hr))
    return base::Fail("GetRequest failed: " + HresultText(hr));
  auto answer = std::make_shared<PendingAnswer>();
  answer->invoke = invoke;
  // The 500 is a default that stands unless the asset server's answer replaces it. It is attached
  // to the event now because a request dropped later has no other chance to set a response.
  if (HRESULT hr =
          environment->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error", L"", &answer->response);
      FAILED(hr))
    return base::Fail("CreateWebResourceResponse failed: " + HresultText(hr));
  if (HRESULT hr = args->put_Response(answer->response.Get()); FAILED(hr))
    return base::Fail("PutResponse failed: " + HresultText(hr));
  // The deferral lets the event handler return while the request stays open, so the asset server
  // can answer later.
  if (HRESULT hr = args->GetDeferral(&answer->deferral); FAILED(hr))
    return base::Fail("GetDeferral failed: " + HresultText(hr));

  LPWSTR uri = nullptr;
  if (HRESULT hr = request->get_Uri(&uri); FAILED(hr))
    return base::Fail("GetUri failed: " + HresultText(hr));
  std::string url = Take(uri);
  LPWSTR method_text = nullptr;
  if (HRESULT hr = request->get_Method(&method_text); FAILED(hr))
    return base::Fail("GetMethod failed: " + HresultText(hr));
  std::string method = Take(method_text);

  std::vector<std::pair<std::string, std::string>> headers;
  {
    ComPtr<ICoreWebView2HttpRequestHeaders> request_headers;
    if (HRESULT hr = request->get_Headers(&request_headers); FAILED(hr))
      return base::Fail("GetHeaders Error: " + HresultText(hr));
    ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
    if (HRESULT hr = request_headers->GetIterator(&iterator); FAILED(hr))
      return base::Fail("GetIterator Error: " + HresultText(hr));
    // Both tests are needed: the one at the top ends the loop at once for an empty collection, and
    // the one after MoveNext ends it behind the last header.
    for (;;) {
      BOOL has_current = FALSE;
      if (HRESULT hr = iterator->get_HasCurrentHeader(&has_current); FAILED(hr))
        return base::Fail("HasCurrentHeader Error: " + HresultText(hr));
      if (!has_current)
        break;
      LPWSTR name = nullptr;
      LPWSTR value = nullptr;
      if (HRESULT hr = iterator->GetCurrentHeader(&name, &value); FAILED(hr))
        return base::Fail("GetCurrentHeader Error: " + HresultText(hr));
      headers.emplace_back(Take(name), Take(value));
      BOOL has_next = FALSE;
      if (HRESULT hr = iterator->MoveNext(&has_next); FAILED(hr))
        return base::Fail("MoveNext Error: " + HresultText(hr));
      if (!has_next)
        break;
    }
  }

  // Stays without a value when the request has no content stream, which keeps "no body" apart from
  // a body of zero bytes. A failing get_Content also counts as no body, while a failing read below
  // rejects the request.
  std::optional<std::string> body;
  ComPtr<IStream> content;
  if (SUCCEEDED(request->get_Content(&content)) && content) {
    std::string data;
    char buffer[16384];
    for (;;) {
      ULONG read = 0;
      HRESULT hr = content->Read(buffer, sizeof(buffer), &read);
      if (FAILED(hr))
        return base::Fail("reading the request's content: " + HresultText(hr));
      // The bytes are appended before the end is tested, because a stream may return S_FALSE
      // together with its last bytes. A body of 20000 bytes arrives as 16384 and then 3616; the
      // loop ends there on S_FALSE, or one round later on a read of 0.
      data.append(buffer, read);
      if (hr == S_FALSE || read == 0)
        break;
    }
    body = std::move(data);
  }

  // Sends the asset server's answer. The closure shares ownership of the pending answer, so the
  // runtime's objects live as long as the request does. It may run once per request, since it
  // releases the response and the deferral at its end.
  auto deliver = [answer, invoke_sync](int status, const assetserver::Header& header,
                                       std::string data) -> base::Status {
    std::vector<base::Status> failures;
    // The function captures the status, header, data and failure list by reference, so invoke_sync
    // has to wait until it has run. Failures are collected instead of returned early: whatever
    // goes wrong on the way, the deferral must still be completed or the page's request would
    // hang.
    invoke_sync([&] {
      ComPtr<ICoreWebView2HttpResponseHeaders> out;
      if (HRESULT hr = answer->response->get_Headers(&out); FAILED(hr)) {
        failures.push_back(base::Fail("Resp.GetHeaders failed: " + HresultText(hr)));
      } else {
        for (const auto& [key, values] : header.fields()) {
          // Several values of one field become a single header line: the values "a" and "b" are
          // appended as "a,b".
          std::string joined = fmt::format("{}", fmt::join(values, ","));
          if (HRESULT hr = out->AppendHeader(base::win32::Widen(key).c_str(), base::win32::Widen(joined).c_str());
              FAILED(hr))
            failures.push_back(base::Fail("Resp.AppendHeader failed: " + HresultText(hr)));
        }
      }
      if (HRESULT hr = answer->response->put_StatusCode(status); FAILED(hr))
        failures.push_back(base::Fail("Resp.PutStatusCode failed: " + HresultText(hr)));
      ComPtr<IStream> stream;
      // With a null handle and TRUE the stream allocates its own memory and frees it on the last
      // release, so the content does not depend on `data` after this function returns.
      HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
      if (SUCCEEDED(hr))
        hr = stream->Write(data.data(), static_cast<ULONG>(data.size()), nullptr);
      // Writing leaves the position at the end of the stream. Without going back to the start, the
      // runtime would read an empty body.
      if (SUCCEEDED(hr))
        hr = stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
      if (SUCCEEDED(hr))
        hr = answer->response->put_Content(stream.Get());
      if (FAILED(hr))
        failures.push_back(base::Fail("Resp.PutByteContent failed: " + HresultText(hr)));
      // Both pointers are released here, on the window's thread, so the destructor of
      // PendingAnswer later finds nothing to do on whichever thread it runs. The event keeps its
      // own reference to the response through put_Response.
      answer->response.Reset();
      hr = answer->deferral->Complete();
      answer->deferral.Reset();
      if (FAILED(hr))
        failures.push_back(base::Fail("Resp.finishResponse failed: " + HresultText(hr)));
    });
    // The messages are joined with line breaks into one error; no message at all means success.
    std::string text;
    for (const base::Status& failure : failures)
      text += (text.empty() ? "" : "\n") + failure.error().message();
    return text.empty() ? base::Ok() : base::Fail(text);
  };
  return std::unique_ptr<assetserver::webview::Request>(std::make_unique<assetserver::webview::SimpleRequest>(
      std::move(url), method.empty() ? "GET" : method, std::move(headers), std::move(body), std::move(deliver),
      std::move(logger)));
}

// Setup must come first: it creates the runtime's objects and returns when the start page has been
// asked for. Until the controller exists the other public calls do nothing, or only store their
// value. The event handlers hold a plain `this`, so the object must outlive the time in which the
// runtime can call them.
class WebView2 final : public WebView {
 public:
  explicit WebView2(WebView2Config config) : config_(std::move(config)) {}

  ~WebView2() override {
    // The window is going away with the process; the runtime is told so through the controller.
    if (controller_)
      (void)controller_->Close();
  }

  base::Status Setup(void* window, const std::string& start_url, WebViewEvents events) override;
  void Resize() override;
  // The padding is stored even when there is no controller yet; the Resize in Setup then applies
  // it. An unchanged value returns early and spares the runtime a new layout.
  void SetPadding(const Padding& padding) override {
    if (padding == padding_)
      return;
    padding_ = padding;
    Resize();
  }
  void Focus() override {
    if (controller_)
      Check(controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC), "MoveFocus");
  }
  void NotifyParentWindowPositionChanged() override {
    if (controller_)
      Check(controller_->NotifyParentWindowPositionChanged(), "NotifyParentWindowPositionChanged");
  }
  // Without a controller this reports success and stores nothing, so a call before Setup has no
  // later effect.
  base::Status SetVisible(bool visible) override {
    if (!controller_)
      return base::Ok();
    if (HRESULT hr = controller_->put_IsVisible(visible ? TRUE : FALSE); FAILED(hr))
      return base::Fail("put_IsVisible: " + HresultText(hr));
    return base::Ok();
  }
  base::Status SetBackgroundColour(const options::RGBA& colour, bool transparent) override;
  void ExecuteScript(const std::string& script) override {
    if (!web_view_)
      return;
    // The null handler means that the script's result is not wanted. ERROR_IO_PENDING only says
    // that the work goes on in the background, so it is not logged as a failure.
    HRESULT hr = web_view_->ExecuteScript(base::win32::Widen(script).c_str(), nullptr);
    if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_IO_PENDING))
      config_.logger->ErrorText("ExecuteScript: " + HresultText(hr));
  }

 private:
  const options::App& app() const { return *config_.app; }
  // May be null when the application sets no Windows options, so each use tests it and leaves the
  // runtime's default or a fixed value in place.
  const options::WindowsOptions* windows() const { return config_.app->Windows.get(); }

  // A failed web view operation the host cannot go on without: said where a developer looks, and the end.
  [[noreturn]] static void Die(const std::string& error) {
    std::fprintf(stdout, "[WebView2 Error] %s\nStack trace:\n", error.c_str());
    std::fflush(stdout);
    base::Exit(1);
  }
  // For calls whose failure ends the process. Use it only where the host has no way to continue;
  // calls that can be reported go through a Status or the logger.
  static void Check(HRESULT hr, const char* call) {
    if (FAILED(hr))
      Die(fmt::format("{}: {}", call, HresultText(hr)));
  }
  // Tests like Check, but reports through the configured logger, which is why it cannot be static.
  void Setting(HRESULT hr, const char* call) {
    if (FAILED(hr))
      config_.logger->FatalText(fmt::format("{}: {}", call, HresultText(hr)));
  }
  // True when the runtime in use is at least `needed`: an order of 0 or 1 passes, -1 does not. A
  // comparison that fails counts as too old, so a feature is skipped when in doubt. It needs
  // loader_ and runtime_version_, which Embed fills in.
  bool HasVersion(const char* needed) const {
    auto order = loader_->CompareBrowserVersions(runtime_version_, needed);
    return order && *order >= 0;
  }

  base::Status Embed();
  void OnControllerCreated(ICoreWebView2Controller* controller);
  void OnWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args);
  void ProcessMessage(const std::string& text);
  void ProcessMessageWithAdditionalObjects(const std::string& text, ICoreWebView2ObjectCollectionView* objects);
  void StartWindowGesture(WPARAM hit_test);
  void OnPermission(ICoreWebView2PermissionRequestedEventArgs* args);
  void OnResourceRequest(ICoreWebView2WebResourceRequestedEventArgs* args);
  void OnProcessFailed(ICoreWebView2ProcessFailedEventArgs* args);
  void OnAcceleratorKey(ICoreWebView2AcceleratorKeyPressedEventArgs* args);

  // The app options and the logger are used without a null test and must be set. The asset server
  // and `invoke` may be missing, but with an asset server `invoke_sync` is needed too, because
  // answers are delivered through it.
  WebView2Config config_;
  HWND window_ = nullptr;
  std::string start_url_;
  WebViewEvents events_;
  // Borrowed from Loader::Shared and never freed here. Null until Embed has run.
  const Loader* loader_ = nullptr;
  std::string runtime_version_;
  std::string browser_folder_;
  std::string user_data_folder_;
  std::vector<std::string> arguments_;
  Padding padding_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  // Set as the last step of OnControllerCreated and watched by the loop in Embed, so a non-null
  // value also means that the event handlers are registered.
  ComPtr<ICoreWebView2> web_view_;
  // How the creation callbacks report failure: they run inside the message loop and cannot return
  // an error to Embed, so they leave the text here and the loop stops on it.
  std::optional<std::string> embed_error_;
};

// The order is fixed: options are copied to members, Embed creates the web view from them, the
// settings follow, and navigation comes last so that the first page already loads under all of
// them.
base::Status WebView2::Setup(void* window, const std::string& start_url, WebViewEvents events) {
  window_ = static_cast<HWND>(window);
  start_url_ = start_url;
  events_ = std::move(events);
  arguments_ = BrowserArguments(app());
  if (const options::WindowsOptions* w = windows()) {
    user_data_folder_ = w->WebviewUserDataPath;
    browser_folder_ = w->WebviewBrowserPath;
  }
  // On success controller_ and web_view_ are set, and everything below uses them without a test.
  TRY(Embed());

  // Dropping files from outside onto the page.
  if (app().DragAndDrop && app().DragAndDrop->DisableWebViewDrop) {
    ComPtr<ICoreWebView2Controller4> controller4;
    // Becomes true only if the version, the interface and the call itself all succeed. Any other
    // outcome leads to the one warning below, and setup goes on.
    bool done = false;
    if (HasVersion(kExternalDropVersion) &&
        SUCCEEDED(controller_->QueryInterface(ICoreWebView2Controller4::kIid,
                                              reinterpret_cast<void**>(controller4.GetAddressOf()))))
      done = SUCCEEDED(controller4->put_AllowExternalDrop(FALSE));
    if (!done)
      config_.logger->WarningText("WebView failed to set AllowExternalDrag to false!");
  }

  ComPtr<ICoreWebView2Settings> settings;
  Setting(web_view_->get_Settings(&settings), "get_Settings");
  if (HasVersion(kSwipeNavigationVersion)) {
    ComPtr<ICoreWebView2Settings6> settings6;
    Setting(settings->QueryInterface(ICoreWebView2Settings6::kIid, reinterpret_cast<void**>(settings6.GetAddressOf())),
            "QueryInterface(ICoreWebView2Settings6)");
    // Without Windows options this is false, so swiping is switched off explicitly and not left to
    // the runtime's default.
    bool swipe = windows() && windows()->EnableSwipeGestures;
    Setting(settings6->put_IsSwipeNavigationEnabled(swipe ? TRUE : FALSE), "put_IsSwipeNavigationEnabled");
  }

  // Gives the web view its first bounds, with any padding that was stored before the controller
  // existed.
  Resize();

  // The conditional operator binds more loosely than ||, so this reads as (debug or the option) ?
  // TRUE : FALSE: debug mode has the menus whatever the option says.
  Setting(settings->put_AreDefaultContextMenusEnabled(config_.debug || app().EnableDefaultContextMenu ? TRUE : FALSE),
          "put_AreDefaultContextMenusEnabled");
  Setting(settings->put_AreDevToolsEnabled(config_.devtools ? TRUE : FALSE), "put_AreDevToolsEnabled");
  if (const options::WindowsOptions* w = windows()) {
    // Zero or less means "not set" and keeps the runtime's zoom. A value of 1.25 shows the page at
    // 125 percent.
    if (w->ZoomFactor > 0)
      Check(controller_->put_ZoomFactor(w->ZoomFactor), "put_ZoomFactor");
    Setting(settings->put_IsZoomControlEnabled(w->IsZoomControlEnabled ? TRUE : FALSE), "put_IsZoomControlEnabled");
    ComPtr<ICoreWebView2Settings5> settings5;
    Setting(settings->QueryInterface(ICoreWebView2Settings5::kIid, reinterpret_cast<void**>(settings5.GetAddressOf())),
            "QueryInterface(ICoreWebView2Settings5)");
    // The option is phrased the other way round from the runtime's setting, hence FALSE for a set
    // flag.
    Setting(settings5->put_IsPinchZoomEnabled(w->DisablePinchZoom ? FALSE : TRUE), "put_IsPinchZoomEnabled");
  }
  Setting(settings->put_IsStatusBarEnabled(FALSE), "put_IsStatusBarEnabled");
  ComPtr<ICoreWebView2Settings3> settings3;
  Setting(settings->QueryInterface(ICoreWebView2Settings3::kIid, reinterpret_cast<void**>(settings3.GetAddressOf())),
          "QueryInterface(ICoreWebView2Settings3)");
  // The browser's own shortcuts are off, among them the one for the developer tools.
  // OnAcceleratorKey therefore opens the tools itself.
  Setting(settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE), "put_AreBrowserAcceleratorKeysEnabled");

  if (config_.debug && app().Debug.OpenInspectorOnStartup)
    Check(web_view_->OpenDevToolsWindow(), "OpenDevToolsWindow");

  // The filter must be in place before Navigate, because the start page is itself a request that
  // OnResourceRequest has to see. Without a filter the runtime does not raise that event.
  Check(web_view_->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
        "AddWebResourceRequestedFilter");
  Check(web_view_->Navigate(base::win32::Widen(start_url_).c_str()), "Navigate");
  return base::Ok();
}

// Makes the runtime's asynchronous creation look synchronous. It starts the environment, whose
// callback starts the controller, whose callback sets web_view_, and it runs the thread's messages
// until that has happened or an error is stored.
base::Status WebView2::Embed() {
  if (user_data_folder_.empty()) {
    wchar_t program[MAX_PATH * 4];
    DWORD length = GetModuleFileNameW(nullptr, program, static_cast<DWORD>(std::size(program)));
    // A result equal to the buffer's size means that the path was cut off, and 0 means that the
    // call failed. A shortened path would give a wrong folder name, so both are errors.
    if (length == 0 || length == std::size(program))
      return base::Fail(base::win32::ErrorText(GetLastError()));
    std::string name = base::win32::Narrow(std::filesystem::path(program).filename().wstring());
    wchar_t app_data[MAX_PATH * 4] = {};
    DWORD got = GetEnvironmentVariableW(L"AppData", app_data, static_cast<DWORD>(std::size(app_data)));
    // GetEnvironmentVariableW returns 0 for an unset variable and the needed size for a buffer
    // that is too small. In both cases an empty string is passed on instead of a partial path.
    user_data_folder_ =
        UserDataFolder("", got > 0 && got < std::size(app_data) ? base::win32::Narrow(app_data) : "", name);
  }
  if (!browser_folder_.empty()) {
    std::error_code ignored;
    // The overload with an error code does not throw. If the path cannot be examined it returns
    // false, so that case ends in the same message as a missing folder.
    if (!std::filesystem::exists(std::filesystem::path(base::win32::Widen(browser_folder_)), ignored))
      return base::Fail(fmt::format("browser path '{}' does not exist", browser_folder_));
  }
  // The runtime's loader reads these variables and lets them take precedence over the folders and
  // arguments passed in code. They are overwritten for this process, and that must happen before
  // the environment is created.
  for (const wchar_t* name : {L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER", L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
                              L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"WEBVIEW2_USER_DATA_FOLDER"})
    SetEnvironmentVariableW(name, L"");
  SetEnvironmentVariableW(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"0");

  // The runtime's objects live in the window thread's single-threaded apartment. A thread that has one already
  // keeps it.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE, the result for a thread that is already initialised in this mode, is not a failure
  // and passes too.
  if (FAILED(com) && com != RPC_E_CHANGED_MODE)
    return base::Fail("CoInitializeEx: " + HresultText(com));

  auto loader = Loader::Shared();
  if (!loader)
    return base::Fail("error calling Webview2Loader: " + loader.error().message());
  loader_ = *loader;
  std::wstring browser = base::win32::Widen(browser_folder_);
  std::wstring data = base::win32::Widen(user_data_folder_);
  ComPtr<ICoreWebView2EnvironmentOptions> options(
      new EnvironmentOptions(base::win32::Widen(JoinArguments(arguments_))));
  auto created = MakeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                             ICoreWebView2Environment*>([this](HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || !environment) {
      // A success code with a null environment would print a misleading text, so E_POINTER stands
      // in for it.
      std::string text = HresultText(FAILED(result) ? result : E_POINTER);
      config_.logger->PrintText(fmt::format("[WebView2] Environment creation failed with error code {}: {}",
                                            static_cast<long>(result), text));
      embed_error_ = "failed to create WebView2 environment: " + text;
      return S_OK;
    }
    config_.logger->PrintText("[WebView2] Environment created successfully");
    // The assignment takes a reference, which keeps the environment alive after the callback.
    // OnResourceRequest needs it later to create responses.
    environment_ = environment;
    auto controller_created =
        MakeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
            [this](HRESULT result, ICoreWebView2Controller* controller) {
              if (FAILED(result) || !controller) {
                embed_error_ = fmt::format("error creating controller with {:08x}: {}",
                                           static_cast<std::uint32_t>(result), HresultText(result));
                return S_OK;
              }
              OnControllerCreated(controller);
              return S_OK;
            });
    // If the call fails at once, its callback does not come. The error has to be stored here, or
    // the loop in Embed would wait without end.
    if (HRESULT hr = environment_->CreateCoreWebView2Controller(window_, controller_created.Get()); FAILED(hr))
      embed_error_ =
          fmt::format("error creating controller with {:08x}: {}", static_cast<std::uint32_t>(hr), HresultText(hr));
    return S_OK;
  });
  // A null folder selects the runtime installed on the machine. The return value only tells
  // whether creation was started; its outcome arrives in the callback.
  HRESULT hr = loader_->CreateEnvironmentWithOptions()(browser.empty() ? nullptr : browser.c_str(), data.c_str(),
                                                       options.Get(), created.Get());
  if (FAILED(hr))
    return base::Fail("error calling Webview2Loader: " + HresultText(hr));
  // Asked for the same folder as the environment, so that HasVersion judges the runtime that is
  // really in use.
  auto version = loader_->AvailableBrowserVersion(browser_folder_);
  if (!version)
    return base::Fail("error getting Webview2 runtime version: " + version.error().message());
  runtime_version_ = *version;

  MSG message;
  // The callbacks are delivered as window messages, so this thread has to keep dispatching; a
  // plain wait would block the very event it waits for. Other messages of the window are handled
  // here as well, so its procedure can run before Setup has returned.
  while (!web_view_ && !embed_error_) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // The quit message belongs to the main loop, which has not started yet: keep it for it.
      PostQuitMessage(static_cast<int>(message.wParam));
      return base::Fail("the web view was not created before the program was asked to quit");
    }
    if (got == -1)
      return base::Fail(base::win32::ErrorText(GetLastError()));
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (embed_error_)
    return base::Fail(*embed_error_);

  // Registered after creation and before Setup navigates, so the script runs in the start page
  // ahead of the page's own scripts. Documents that are already loaded would not get it.
  Check(web_view_->AddScriptToExecuteOnDocumentCreated(base::win32::Widen(kBridgeScript).c_str(), nullptr),
        "AddScriptToExecuteOnDocumentCreated");
  return base::Ok();
}

void WebView2::OnControllerCreated(ICoreWebView2Controller* controller) {
  controller_ = controller;
  ComPtr<ICoreWebView2Controller3> controller3;
  // The interface is optional: an older runtime without it keeps its own scaling. With it, bounds
  // are raw pixels at a fixed scale of 1.0, so a client area that GetClientRect reports as 1200
  // wide gives bounds 1200 wide, whatever the monitor's scale.
  if (SUCCEEDED(controller_->QueryInterface(ICoreWebView2Controller3::kIid,
                                            reinterpret_cast<void**>(controller3.GetAddressOf())))) {
    Check(controller3->put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS), "put_BoundsMode");
    Check(controller3->put_ShouldDetectMonitorScaleChanges(FALSE), "put_ShouldDetectMonitorScaleChanges");
    Check(controller3->put_RasterizationScale(1.0), "put_RasterizationScale");
  }
  ComPtr<ICoreWebView2> web_view;
  Check(controller_->get_CoreWebView2(&web_view), "get_CoreWebView2");
  // Each registration overwrites the token. That is enough because no handler is ever removed
  // singly; they stay for the life of the web view.
  EventRegistrationToken token{};
  Check(web_view->add_WebMessageReceived(
            MakeHandler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                        ICoreWebView2WebMessageReceivedEventArgs*>([this](
                                                                       ICoreWebView2*,
                                                                       ICoreWebView2WebMessageReceivedEventArgs* args) {
              OnWebMessage(args);
              return S_OK;
            }).Get(),
            &token),
        "add_WebMessageReceived");
  Check(web_view->add_PermissionRequested(MakeHandler<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                                      ICoreWebView2PermissionRequestedEventArgs*>(
                                              [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                                                OnPermission(args);
                                                return S_OK;
                                              })
                                              .Get(),
                                          &token),
        "add_PermissionRequested");
  Check(
      web_view->add_WebResourceRequested(MakeHandler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                                     ICoreWebView2WebResourceRequestedEventArgs*>(
                                             [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                                               OnResourceRequest(args);
                                               return S_OK;
                                             })
                                             .Get(),
                                         &token),
      "add_WebResourceRequested");
  // The runtime raises this for failed navigations as well, and the arguments are not looked at,
  // so the callback means "finished" and not "succeeded".
  Check(web_view->add_NavigationCompleted(
            MakeHandler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                        ICoreWebView2NavigationCompletedEventArgs*>([this](ICoreWebView2*,
                                                                           ICoreWebView2NavigationCompletedEventArgs*) {
              if (events_.navigation_completed)
                events_.navigation_completed();
              return S_OK;
            }).Get(),
            &token),
        "add_NavigationCompleted");
  Check(web_view->add_ProcessFailed(
            MakeHandler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
                [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                  OnProcessFailed(args);
                  return S_OK;
                })
                .Get(),
            &token),
        "add_ProcessFailed");
  Check(web_view->add_ContainsFullScreenElementChanged(
            MakeHandler<ICoreWebView2ContainsFullScreenElementChangedEventHandler, ICoreWebView2*, IUnknown*>(
                [](ICoreWebView2*, IUnknown*) { return S_OK; })
                .Get(),
            &token),
        "add_ContainsFullScreenElementChanged");
  Check(controller_->add_AcceleratorKeyPressed(
            MakeHandler<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                        ICoreWebView2AcceleratorKeyPressedEventArgs*>(
                [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
                  OnAcceleratorKey(args);
                  return S_OK;
                })
                .Get(),
            &token),
        "add_AcceleratorKeyPressed");
  // Must stay the last statement. It ends the loop in Embed, and since Check ends the process on a
  // failure, getting here proves that each handler above was registered.
  web_view_ = web_view;
}

void WebView2::Resize() {
  if (!controller_)
    return;
  RECT bounds{};
  if (!GetClientRect(window_, &bounds))
    Die("GetClientRect: " + base::win32::ErrorText(GetLastError()));
  // A client rectangle starts at 0,0, so the padding moves each edge inwards. For 800 by 600 with
  // left 10, top 20, right 10 and bottom 0, the bounds become 10, 20, 790, 600.
  bounds.left += padding_.left;
  bounds.top += padding_.top;
  bounds.right -= padding_.right;
  bounds.bottom -= padding_.bottom;
  Check(controller_->put_Bounds(bounds), "put_Bounds");
}

base::Status WebView2::SetBackgroundColour(const options::RGBA& colour, bool transparent) {
  if (!controller_)
    return base::Ok();
  ComPtr<ICoreWebView2Controller2> controller2;
  if (HRESULT hr = controller_->QueryInterface(ICoreWebView2Controller2::kIid,
                                               reinterpret_cast<void**>(controller2.GetAddressOf()));
      FAILED(hr))
    return base::Fail("QueryInterface(ICoreWebView2Controller2): " + HresultText(hr));
  // The runtime's structure starts with alpha, then red, green and blue. Keep this order, since
  // the fields are filled by position.
  COREWEBVIEW2_COLOR value{BackgroundAlpha(colour.A, transparent), colour.R, colour.G, colour.B};
  if (HRESULT hr = controller2->put_DefaultBackgroundColor(value); FAILED(hr))
    return base::Fail("put_DefaultBackgroundColor: " + HresultText(hr));
  return base::Ok();
}

void WebView2::OnWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  // The sender first: another site's page may post anything, and nothing it posts is even read.
  LPWSTR source_value = nullptr;
  Check(args->get_Source(&source_value), "get_Source");
  std::string source = Take(source_value);
  if (!IsStartOrigin(source, start_url_)) {
    config_.logger->WarningText(
        fmt::format("Message from '{}' dropped: only the application's page may reach the host", source));
    return;
  }
  LPWSTR text_value = nullptr;
  Check(args->TryGetWebMessageAsString(&text_value), "TryGetWebMessageAsString");
  std::string text = Take(text_value);
  ComPtr<ICoreWebView2ObjectCollectionView> objects;
  // The version and the interface are both tested. If either is missing, or reading the collection
  // fails, `objects` stays null and the message takes the ordinary path.
  if (HasVersion(kAdditionalObjectsVersion)) {
    ComPtr<ICoreWebView2WebMessageReceivedEventArgs2> args2;
    if (SUCCEEDED(args->QueryInterface(ICoreWebView2WebMessageReceivedEventArgs2::kIid,
                                       reinterpret_cast<void**>(args2.GetAddressOf()))))
      (void)args2->get_AdditionalObjects(&objects);
  }
  if (objects)
    ProcessMessageWithAdditionalObjects(text, objects.Get());
  else
    ProcessMessage(text);
  // The text is posted back to the page once it has been handled, whichever of the two paths it
  // took. A pending result is accepted here as in ExecuteScript.
  HRESULT hr = web_view_->PostWebMessageAsString(base::win32::Widen(text).c_str());
  if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_IO_PENDING))
    Die("PostWebMessageAsString: " + HresultText(hr));
}

// Lets the page act as title bar or border: the window is told that the button went down on the
// part named by `hit_test`, and Windows then runs its usual move or resize. A window that fills
// the screen is left alone.
void WebView2::StartWindowGesture(WPARAM hit_test) {
  if (IsFullscreenRect(window_))
    return;
  // The press began inside the web view, which may hold the mouse. Until the capture is released,
  // the window would not receive the movements of the gesture.
  if (!ReleaseCapture()) {
    config_.logger->ErrorText("unable to release mouse capture");
    return;
  }
  // Posted, not sent: moving a window runs a message loop of its own, and it should start after
  // the runtime's handler has returned, not inside it.
  if (!PostMessageW(window_, WM_NCLBUTTONDOWN, hit_test, 0))
    config_.logger->ErrorText(base::win32::ErrorText(GetLastError()));
}

void WebView2::ProcessMessage(const std::string& text) {
  PageMessageRoute route = RoutePageMessage(text);
  switch (route.kind) {
    case PageMessageRoute::kDrag:
      StartWindowGesture(HTCAPTION);
      return;
    case PageMessageRoute::kRuntimeReady: {
      std::string script = RuntimeReadyScript(app());
      // The script is captured by value because the queued function runs after this method has
      // returned. Without a queue it is run directly, as this is already the window's thread.
      if (config_.invoke)
        config_.invoke([this, script] { ExecuteScript(script); });
      else
        ExecuteScript(script);
      return;
    }
    case PageMessageRoute::kResize:
      StartWindowGesture(static_cast<WPARAM>(route.hit_test));
      return;
    case PageMessageRoute::kUnknown:
      config_.logger->InfoText("Unknown message returned from dispatcher: " + text);
      return;
    case PageMessageRoute::kDispatch:
      // The host handles the other kinds itself; only this one reaches the application, and only
      // if a callback was set.
      if (events_.dispatch)
        events_.dispatch(text);
      return;
  }
}

void WebView2::ProcessMessageWithAdditionalObjects(const std::string& text,
                                                   ICoreWebView2ObjectCollectionView* objects) {
  bool enabled = app().DragAndDrop && app().DragAndDrop->EnableFileDrop;
  // Three ways out: a drop with the feature enabled goes on below, a "file:drop" message with it
  // disabled is swallowed, and other text is handled as an ordinary message. The prefix has 9
  // characters, so the length test agrees with it.
  if (!enabled || text.size() <= 8 || !text.starts_with("file:drop")) {
    // Not a drop: an ordinary message that happens to carry objects.
    if (!text.starts_with("file:drop"))
      ProcessMessage(text);
    return;
  }
  UINT32 count = 0;
  if (HRESULT hr = objects->get_Count(&count); FAILED(hr)) {
    config_.logger->ErrorText(HresultText(hr));
    return;
  }
  // Sized in advance so that each path keeps its object's index. If the second of three objects is
  // not a file, its entry stays empty and the third path is still at index 2. A failing call, by
  // contrast, abandons the whole drop.
  std::vector<std::string> paths(count);
  for (UINT32 i = 0; i < count; ++i) {
    ComPtr<IUnknown> object;
    if (HRESULT hr = objects->GetValueAtIndex(i, &object); FAILED(hr)) {
      config_.logger->ErrorText(fmt::format("cannot get value at {} : {}", i, HresultText(hr)));
      return;
    }
    ComPtr<ICoreWebView2File> file;
    if (!object ||
        FAILED(object->QueryInterface(ICoreWebView2File::kIid, reinterpret_cast<void**>(file.GetAddressOf())))) {
      config_.logger->WarningText(fmt::format("object at {} is not a file", i));
      continue;
    }
    LPWSTR path = nullptr;
    if (HRESULT hr = file->get_Path(&path); FAILED(hr)) {
      config_.logger->ErrorText(fmt::format("cannot get path for object at {} : {}", i, HresultText(hr)));
      return;
    }
    paths[i] = Take(path);
  }
  // No message is sent when FileDropMessage returns none, so the text and the paths are judged
  // there once more.
  if (auto message = FileDropMessage(text, paths, enabled); message && events_.dispatch)
    events_.dispatch(*message);
}

void WebView2::OnPermission(ICoreWebView2PermissionRequestedEventArgs* args) {
  LPWSTR uri = nullptr;
  Check(args->get_Uri(&uri), "get_Uri");
  // Requests from the start page's scheme and host are granted without a prompt. For others the
  // state is not touched, which leaves the decision to the runtime's default handling.
  if (HasStartSchemeAndHost(Take(uri), start_url_))
    Check(args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW), "put_State");
}

// The filter matches everything, so this runs for each request of the web view. Returning before a
// response is set lets the runtime load the address itself; only requests for the start page's
// scheme and host go to the asset server.
void WebView2::OnResourceRequest(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(&request)))
    return;
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  // This comes before the host test, so requests to other sites carry the token as well. It is
  // appended to the browser's own value, separated by a space.
  if (SUCCEEDED(request->get_Headers(&headers))) {
    LPWSTR agent = nullptr;
    std::string current = SUCCEEDED(headers->GetHeader(L"User-Agent", &agent)) ? Take(agent) : std::string();
    (void)headers->SetHeader(L"User-Agent", base::win32::Widen(current + " " + kUserAgentToken).c_str());
    headers.Reset();
  }
  if (!config_.assets)
    return;
  LPWSTR uri_value = nullptr;
  if (FAILED(request->get_Uri(&uri_value)))
    return;
  std::string uri = Take(uri_value);
  request.Reset();
  if (auto parsed = base::http::ParseUrl(uri); !parsed) {
    config_.logger->ErrorText(fmt::format("Unable to parse equest uri {}: {}", uri, parsed.error().message()));
    return;
  }
  if (!HasStartSchemeAndHost(uri, start_url_))
    return;
  auto wrapped = NewRequest(environment_.Get(), args, config_.invoke, config_.invoke_sync, config_.logger);
  // If the failure came after the deferral was taken, the pending answer has already queued its
  // 500. Here it only needs to be logged.
  if (!wrapped) {
    config_.logger->ErrorText(fmt::format("{}: NewRequest failed: {}", uri, wrapped.error().message()));
    return;
  }
  // Ownership of the request moves to the asset server. It can answer after this handler has
  // returned, because the deferral keeps the request open.
  config_.assets->ServeWebViewRequest(std::move(*wrapped));
}

void WebView2::OnProcessFailed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (HRESULT hr = args->get_ProcessFailedKind(&kind); FAILED(hr)) {
    config_.logger->ErrorText("GetProcessFailedKind: " + HresultText(hr));
    return;
  }
  config_.logger->ErrorText(fmt::format("WebVie2wProcess failed with kind {}", static_cast<int>(kind)));
  // The host only reports the failure and its numeric kind; what follows is up to the callback.
  if (events_.process_failed)
    events_.process_failed(static_cast<int>(kind));
}

void WebView2::OnAcceleratorKey(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  COREWEBVIEW2_KEY_EVENT_KIND kind{};
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
  UINT key = 0;
  if (SUCCEEDED(args->get_KeyEventKind(&kind)) && SUCCEEDED(args->get_PhysicalKeyStatus(&status)) &&
      SUCCEEDED(args->get_VirtualKey(&key))) {
    bool control = false;
    bool shift = false;
    // The modifier keys matter only for F12 with the developer tools enabled, so the keyboard is
    // not queried for other keys. If the query fails, both count as not pressed.
    if (key == VK_F12 && config_.devtools) {
      BYTE keys[256] = {};
      if (GetKeyboardState(keys)) {
        // The high bit says that the key is down, the low bit only that it is toggled: 0x81 counts
        // as pressed, 0x01 does not.
        control = (keys[VK_CONTROL] & 0x80) != 0;
        shift = (keys[VK_SHIFT] & 0x80) != 0;
      } else {
        config_.logger->ErrorText("Call to GetKeyboardState failed");
      }
    }
    switch (AcceleratorKeyAction(kind, status.WasKeyDown, key, config_.devtools, control, shift)) {
      case KeyAction::kOpenDevTools:
        (void)web_view_->OpenDevToolsWindow();
        break;
      case KeyAction::kPostKeyDown:
        // While the web view has the focus, key messages do not reach the host window. Posting a
        // copy lets the window's own key handling see them.
        PostMessageW(window_, WM_KEYDOWN, key, 0);
        break;
      case KeyAction::kNone:
        break;
    }
  }
  // The page always receives the key.
  (void)args->put_Handled(FALSE);
}

}  // namespace

// The class is local to this file, so this is the only way to create one. Nothing of the runtime
// is touched until Setup is called.
std::unique_ptr<WebView> NewWebView2(WebView2Config config) {
  return std::make_unique<WebView2>(std::move(config));
}

}  // namespace frelo::winhost
