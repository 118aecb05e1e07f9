/*
 * Implements the web view's COM interfaces over a page of a running Chromium, driven by DevTools
 * protocol commands and events. CreateStandinEnvironment posts an Environment to its handler;
 * creating a controller then opens a DevToolsPage on a separate thread, and WebView::Attach
 * prepares it before the host gets a Controller. From there WebView turns host calls into
 * commands, and protocol events into calls of the registered handlers. Replies and events cross to
 * the environment's thread through ThreadPoster, so that thread must pump messages or no handler
 * runs. A paused request travels as ResourceRequestedArgs and returns to the browser when its last
 * hold ends.
 */
#include "shell/host/windows/testing/standin_runtime_windows.h"

#include <windows.h>

#include <objbase.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "base/strings.h"
#include "base/win32.h"
#include "shell/host/windows/com_object_windows.h"
#include "shell/host/windows/testing/devtools_page.h"
#include "shell/host/windows/testing/standin_defaults_windows.h"

namespace frelo::winhost::testing {

namespace {

using Json = nlohmann::ordered_json;
using Microsoft::WRL::ComPtr;
using namespace webview2;  // the interfaces' own names read best here

// The binding through which the page's messages leave it, and the script that builds window.chrome.webview over
// it in every document. Messages travel as their JSON text; the host's replies come back through __deliver.
constexpr char kBinding[] = "__velmoStandinPostMessage";
// The script does nothing where the binding is absent or window.chrome.webview already exists.
// JSON.stringify gives undefined for a value such as a function, which is sent as 'null'. A string
// travels with its quotes, so "42" and 42 stay distinct for TryGetWebMessageAsString. __deliver
// calls a copy of the listener list, so a listener that removes itself doesn't make the next one
// be skipped.
constexpr char kBridgeScript[] = R"JS((() => {
  const post = window.__velmoStandinPostMessage;
  if (typeof post !== 'function' || (window.chrome && window.chrome.webview)) return;
  const listeners = [];
  const webview = {
    postMessage(message) {
      const text = JSON.stringify(message);
      post(text === undefined ? 'null' : text);
    },
    addEventListener(type, listener) {
      if (type === 'message' && typeof listener === 'function') listeners.push(listener);
    },
    removeEventListener(type, listener) {
      const at = listeners.indexOf(listener);
      if (type === 'message' && at >= 0) listeners.splice(at, 1);
    },
  };
  Object.defineProperty(webview, '__deliver', {
    value: (data) => {
      for (const listener of listeners.slice()) listener({data, source: webview});
    },
  });
  window.chrome = window.chrome || {};
  window.chrome.webview = webview;
})();)JS";

// A failure that the interfaces can only give as an HRESULT is told on the standard error, for the test's output.
void Complain(const std::string& why) {
  std::fprintf(stderr, "web view stand-in: %s\n", why.c_str());
}

// Runs tasks on one thread through its message loop: a message-only window of the thread receives each task as a
// posted message. The window lives as long as its thread, so a task posted from another thread never meets a
// destroyed window while the thread runs.
class ThreadPoster {
 public:
  // Lies in the WM_APP range, which Windows leaves to applications, so no system message is taken
  // for a task.
  static constexpr UINT kRunTask = WM_APP + 0x5a;

  // Gives each thread one poster, made at its first call. The window belongs to the thread that
  // creates it, and so the tasks run there. Returns null if the window can't be created, and a
  // later call tries again; the caller can read GetLastError straight after. Other holders of the
  // shared pointer may outlive the thread, and Post then drops their tasks.
  static std::shared_ptr<ThreadPoster> ForCurrentThread() {
    thread_local std::shared_ptr<ThreadPoster> poster;
    if (!poster) {
      HWND window = CreateWindowExW(0, WindowClass(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Module(), nullptr);
      if (window)
        poster = std::shared_ptr<ThreadPoster>(new ThreadPoster(window));
    }
    return poster;
  }

  // Safe from any thread. A task that cannot be posted (its thread has ended) is dropped without being run or
  // destroyed, since what it holds belongs to that thread.
  void Post(std::function<void()> task) const {
    // A posted message carries only pointer-sized values, so the task goes to the heap and its
    // address travels in LPARAM. From a successful post on, WindowProcedure owns it.
    auto* posted = new std::function<void()>(std::move(task));
    if (!PostMessageW(window_, kRunTask, 0, reinterpret_cast<LPARAM>(posted))) {
      // Leaked on purpose: see above.
    }
  }

 private:
  explicit ThreadPoster(HWND window) : window_(window) {}

  // Finds the module that holds this code through the address of one of its functions.
  // GetModuleHandle(nullptr) would name the executable instead, which is wrong when the code is
  // built into a DLL. The unchanged-refcount flag means there is no handle to release.
  static HINSTANCE Module() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&WindowProcedure), &module);
    return module;
  }

  // The static initialiser registers the class once per process, even when several threads ask for
  // their first poster together. The name is a literal, so the returned pointer stays valid.
  static const wchar_t* WindowClass() {
    static const wchar_t* const name = [] {
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof(window_class);
      window_class.lpfnWndProc = &WindowProcedure;
      window_class.hInstance = Module();
      window_class.lpszClassName = L"VelmoWebView2StandinPoster";
      RegisterClassExW(&window_class);
      return window_class.lpszClassName;
    }();
    return name;
  }

  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunTask) {
      // Takes ownership back from the message, so the task and what it captured are destroyed on
      // this thread once it has run.
      std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
      (*task)();
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HWND window_;
};

// The handlers registered for one event, called in the order of registration.
template <class Handler>
class EventHandlers {
 public:
  // Tokens count up from 1 and are not reused, so a token of 0 names no handler. The list holds a
  // reference to the handler until it is removed. Adding the same handler twice gives two entries,
  // and two calls per event.
  HRESULT Add(Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token)
      return E_INVALIDARG;
    token->value = ++last_token_;
    handlers_.push_back({token->value, handler});
    return S_OK;
  }
  HRESULT Remove(EventRegistrationToken token) {
    // A token that isn't in the list removes nothing and still succeeds.
    std::erase_if(handlers_, [&](const Entry& e) { return e.token == token.value; });
    return S_OK;
  }
  // A handler may add or remove handlers while it runs; this round calls those registered when it began.
  template <class... Args>
  void Raise(Args... args) {
    // The copy keeps the iteration valid while the list changes, and its references keep a handler
    // alive that removes itself during its own call. If the first of two handlers removes the
    // second, the second is still called in this round.
    auto round = handlers_;
    for (const Entry& entry : round)
      (void)entry.handler->Invoke(args...);  // a handler's failure is its own affair
  }

 private:
  struct Entry {
    INT64 token;
    ComPtr<Handler> handler;
  };
  // Kept in order of registration, which is the order Raise calls them in.
  std::vector<Entry> handlers_;
  INT64 last_token_ = 0;
};

// A collection that is always empty: the count is 0, so GetValueAtIndex rejects any index,
// clearing the out pointer first.
class ObjectCollection final
    : public ComObject<ObjectCollection, ICoreWebView2ObjectCollectionView, ICoreWebView2ObjectCollectionView> {
 public:
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override {
    if (!value)
      return E_POINTER;
    *value = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32, IUnknown** value) override {
    if (value)
      *value = nullptr;
    return E_INVALIDARG;
  }
};

// Carries one page message: the document's address when the message was raised, and the payload as
// the JSON text that the page's script sent.
class WebMessageArgs final : public ComObject<WebMessageArgs,
                                              ICoreWebView2WebMessageReceivedEventArgs2,
                                              ICoreWebView2WebMessageReceivedEventArgs,
                                              ICoreWebView2WebMessageReceivedEventArgs2> {
 public:
  WebMessageArgs(std::wstring source, std::string json) : source_(std::move(source)), json_(std::move(json)) {}

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return CopyToTaskMemory(source_, value); }
  // Hands the text on unparsed; only TryGetWebMessageAsString looks inside it.
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    return CopyToTaskMemory(base::win32::Widen(json_), value);
  }
  // Only a message that was a string has a text.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    if (!value)
      return E_POINTER;
    *value = nullptr;
    // With exceptions off, malformed text parses to a discarded value, which fails the string test
    // like a number or an object does. The payload "hi" with its quotes gives hi without them; the
    // payload 42 gives E_INVALIDARG and a null pointer.
    Json message = Json::parse(json_, nullptr, /*allow_exceptions=*/false);
    if (!message.is_string())
      return E_INVALIDARG;
    return CopyToTaskMemory(base::win32::Widen(message.get<std::string>()), value);
  }
  // Messages carry no objects here, so the caller gets a fresh empty collection. A new COM object
  // gets its first reference by hand, as here, or from the ComPtr that receives it.
  HRESULT STDMETHODCALLTYPE get_AdditionalObjects(ICoreWebView2ObjectCollectionView** value) override {
    if (!value)
      return E_POINTER;
    *value = new ObjectCollection();
    (*value)->AddRef();
    return S_OK;
  }

 private:
  std::wstring source_;
  std::string json_;
};

// Holds values copied when the event was raised, so a navigation that starts later doesn't change
// the id a handler reads.
class NavigationCompletedArgs final : public ComObject<NavigationCompletedArgs,
                                                       ICoreWebView2NavigationCompletedEventArgs,
                                                       ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
      : success_(success), status_(status), id_(id) {}

  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
    if (!value)
      return E_POINTER;
    *value = success_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    if (!value)
      return E_POINTER;
    *value = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    if (!value)
      return E_POINTER;
    *value = id_;
    return S_OK;
  }

 private:
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
};

class ProcessFailedArgs final
    : public ComObject<ProcessFailedArgs, ICoreWebView2ProcessFailedEventArgs, ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}

  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    if (!kind)
      return E_POINTER;
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// The status of a navigation that the browser refused, from its network error's name.
COREWEBVIEW2_WEB_ERROR_STATUS NavigationErrorStatus(const std::string& error) {
  // Built once and searched by exact name. A name that isn't listed becomes the unexpected-error
  // status; that includes "net::ERR_FAILED", which Navigate uses when the command itself fails.
  static const std::map<std::string, COREWEBVIEW2_WEB_ERROR_STATUS> statuses = {
      {"net::ERR_NAME_NOT_RESOLVED", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
      {"net::ERR_CONNECTION_REFUSED", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
      {"net::ERR_CONNECTION_RESET", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET},
      {"net::ERR_CONNECTION_ABORTED", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED},
      {"net::ERR_TIMED_OUT", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
      {"net::ERR_ABORTED", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
  };
  auto it = statuses.find(error);
  return it == statuses.end() ? COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR : it->second;
}

// Header lists of requests and responses: names compared without regard to case, as HTTP has them.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Returns the first match or end(), so "content-type" finds "Content-Type", and with repeated
// names the later ones go unseen. The list is taken by non-const reference because callers change
// or erase through the iterator.
HeaderList::iterator FindHeader(HeaderList& headers, const std::string& name) {
  std::string wanted = base::ToLowerAscii(name);
  return std::find_if(headers.begin(), headers.end(),
                      [&](const auto& header) { return base::ToLowerAscii(header.first) == wanted; });
}

// A missing header is a failure with a null value, unlike ContainsHeader, where absence is an
// ordinary FALSE.
HRESULT GetHeaderOf(HeaderList& headers, LPCWSTR name, LPWSTR* value) {
  if (!name || !value)
    return E_INVALIDARG;
  *value = nullptr;
  auto it = FindHeader(headers, base::win32::Narrow(name));
  if (it == headers.end())
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  return CopyToTaskMemory(base::win32::Widen(it->second), value);
}

HRESULT ContainsHeader(HeaderList& headers, LPCWSTR name, BOOL* value) {
  if (!name || !value)
    return E_INVALIDARG;
  *value = FindHeader(headers, base::win32::Narrow(name)) != headers.end();
  return S_OK;
}

// Walks a copy of the headers as they were when it was made, the first one current.
class HeaderIterator final : public ComObject<HeaderIterator,
                                              ICoreWebView2HttpHeadersCollectionIterator,
                                              ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  // Takes the list by value, so changes made to the request's headers during the walk neither show
  // up nor invalidate the position.
  explicit HeaderIterator(HeaderList headers) : headers_(std::move(headers)) {}

  // Gives both strings or neither, each to be freed by the caller. An empty list, or one walked to
  // its end, gives ERROR_INVALID_INDEX with both pointers null.
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    if (!name || !value)
      return E_POINTER;
    *name = nullptr;
    *value = nullptr;
    if (next_ >= headers_.size())
      return HRESULT_FROM_WIN32(ERROR_INVALID_INDEX);
    if (HRESULT hr = CopyToTaskMemory(base::win32::Widen(headers_[next_].first), name); FAILED(hr))
      return hr;
    if (HRESULT hr = CopyToTaskMemory(base::win32::Widen(headers_[next_].second), value); FAILED(hr)) {
      // The name was already allocated. It is freed and cleared here, so a failed call leaves the
      // caller nothing to release.
      CoTaskMemFree(*name);
      *name = nullptr;
      return hr;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has_current) override {
    if (!has_current)
      return E_POINTER;
    *has_current = next_ < headers_.size();
    return S_OK;
  }
  // Stops at the end instead of running past it. With two headers, the calls move next_ from 0 to
  // 1 (TRUE), from 1 to 2 (FALSE), and then leave it at 2 (FALSE).
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override {
    if (!has_next)
      return E_POINTER;
    if (next_ < headers_.size())
      ++next_;
    *has_next = next_ < headers_.size();
    return S_OK;
  }

 private:
  HeaderList headers_;
  // Index of the current header, from 0 up to headers_.size(); the size itself means none is left.
  std::size_t next_ = 0;
};

// The headers of a paused request, open to change by the handlers. It also records whether
// anything was changed, which decides if WebView sends a header list back when the request
// continues.
class RequestHeaders final
    : public ComObject<RequestHeaders, ICoreWebView2HttpRequestHeaders, ICoreWebView2HttpRequestHeaders> {
 public:
  explicit RequestHeaders(HeaderList headers) : headers_(std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    return GetHeaderOf(headers_, name, value);
  }
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
    return ContainsHeader(headers_, name, value);
  }
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
    if (!name || !value)
      return E_INVALIDARG;
    // An existing header gets the new value but keeps its place and the spelling of its name; a
    // new one goes to the end. Setting the same value again still counts as a change.
    auto it = FindHeader(headers_, base::win32::Narrow(name));
    if (it == headers_.end())
      headers_.emplace_back(base::win32::Narrow(name), base::win32::Narrow(value));
    else
      it->second = base::win32::Narrow(value);
    changed_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
    if (!name)
      return E_INVALIDARG;
    // Removes the first match only. A name that isn't there is no failure and doesn't mark the
    // headers as changed.
    auto it = FindHeader(headers_, base::win32::Narrow(name));
    if (it != headers_.end()) {
      headers_.erase(it);
      changed_ = true;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    if (!iterator)
      return E_POINTER;
    *iterator = new HeaderIterator(headers_);
    (*iterator)->AddRef();
    return S_OK;
  }

  const HeaderList& headers() const { return headers_; }
  bool changed() const { return changed_; }

 private:
  HeaderList headers_;
  // Goes from false to true and is not reset, so undoing a change by hand still sends the full
  // list.
  bool changed_ = false;
};

// The request as handlers see and edit it. The address, method and headers they leave behind are
// read back through uri(), method() and headers() when the request continues.
class Request final : public ComObject<Request, ICoreWebView2WebResourceRequest, ICoreWebView2WebResourceRequest> {
 public:
  Request(std::string uri, std::string method, HeaderList headers)
      : uri_(std::move(uri)), method_(std::move(method)), headers_(new RequestHeaders(std::move(headers))) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return CopyToTaskMemory(base::win32::Widen(uri_), uri); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
    if (!uri)
      return E_INVALIDARG;
    uri_ = base::win32::Narrow(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    return CopyToTaskMemory(base::win32::Widen(method_), method);
  }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override {
    if (!method)
      return E_INVALIDARG;
    method_ = base::win32::Narrow(method);
    return S_OK;
  }
  // The stand-in hands no request body to the host.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (!content)
      return E_POINTER;
    *content = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  // Hands out the live header object and not a copy; that is how edits made through it reach the
  // continued request.
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    if (!headers)
      return E_POINTER;
    *headers = headers_.Get();
    (*headers)->AddRef();
    return S_OK;
  }

  const std::string& uri() const { return uri_; }
  const std::string& method() const { return method_; }
  const RequestHeaders& headers() const { return *headers_.Get(); }

 private:
  std::string uri_;
  std::string method_;
  ComPtr<RequestHeaders> headers_;
};

class ResponseHeaders final
    : public ComObject<ResponseHeaders, ICoreWebView2HttpResponseHeaders, ICoreWebView2HttpResponseHeaders> {
 public:
  // Adds without looking for the same name, so a repeated header such as Set-Cookie keeps all its
  // entries, in order, up to the browser. GetHeader reports only the first of them.
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
    if (!name || !value)
      return E_INVALIDARG;
    headers_.emplace_back(base::win32::Narrow(name), base::win32::Narrow(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
    return ContainsHeader(headers_, name, value);
  }
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    return GetHeaderOf(headers_, name, value);
  }
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) override { return E_NOTIMPL; }

  const HeaderList& headers() const { return headers_; }

 private:
  HeaderList headers_;
};

// An answer built by the host. Body, status and reason may change until Fulfilment turns them into
// the parameters of a Fetch.fulfillRequest command.
class Response final : public ComObject<Response, ICoreWebView2WebResourceResponse, ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::wstring reason) : content_(content), status_(status), reason_(reason) {}

  // A response without a body gives a null stream and S_OK, so callers must test the pointer as
  // well as the result.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (!content)
      return E_POINTER;
    *content = content_.Get();
    if (*content)
      (*content)->AddRef();
    return S_OK;
  }
  // Replaces the stream, taking a reference to the new one and releasing the old one. Null leaves
  // the response without a body.
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = content;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
    if (!headers)
      return E_POINTER;
    *headers = headers_.Get();
    (*headers)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    if (!status)
      return E_POINTER;
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    status_ = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override { return CopyToTaskMemory(reason_, reason); }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
    if (!reason)
      return E_INVALIDARG;
    reason_ = reason;
    return S_OK;
  }

  // The response as the browser takes it, the body read from the content stream to its end.
  Json Fulfilment(const std::string& request_id) const {
    std::string body;
    if (content_) {
      // At the end of a stream Read may still report success, so a count of 0 ends the loop too. A
      // stream of 20000 bytes is read as 16384, then 3616, then 0. Reading starts at the stream's
      // current position and leaves it at the end.
      char chunk[16384];
      ULONG read = 0;
      while (SUCCEEDED(content_->Read(chunk, sizeof(chunk), &read)) && read > 0)
        body.append(chunk, read);
    }
    // Starts as an array, so a response without headers sends [] and not null.
    Json headers = Json::array();
    for (const auto& [name, value] : headers_->headers())
      headers.push_back(Json{{"name", name}, {"value", value}});
    // The body goes as Base64, as the protocol asks, because a JSON string couldn't carry
    // arbitrary bytes.
    Json fulfilment = {{"requestId", request_id},
                       {"responseCode", status_},
                       {"responseHeaders", headers},
                       {"body", base::Base64Encode(body)}};
    // Without a phrase the field is left out, and the browser supplies the usual one for the
    // status code.
    if (!reason_.empty())
      fulfilment["responsePhrase"] = base::win32::Narrow(reason_);
    return fulfilment;
  }

  ResponseHeaders& headers() { return *headers_.Get(); }

 private:
  ComPtr<IStream> content_;
  int status_;
  std::wstring reason_;
  // Made with the response and never replaced, so get_Headers and headers() can use it without a
  // null test.
  ComPtr<ResponseHeaders> headers_ = new ResponseHeaders();
};

// The arguments of one intercepted request. The request goes on (continued as the handlers left it, or answered
// with their response) once the handlers have returned and every deferral they took is complete.
class ResourceRequestedArgs final : public ComObject<ResourceRequestedArgs,
                                                     ICoreWebView2WebResourceRequestedEventArgs,
                                                     ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  using Finish = std::function<void(const Request&, Response*)>;

  // The finish callback is what really answers the browser; WebView supplies it, and this class
  // only decides when it runs.
  ResourceRequestedArgs(ComPtr<Request> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, Finish finish)
      : request_(std::move(request)), context_(context), finish_(std::move(finish)) {}

  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    if (!request)
      return E_POINTER;
    *request = request_.Get();
    (*request)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    if (!response)
      return E_POINTER;
    *response = response_.Get();
    if (*response)
      (*response)->AddRef();
    return S_OK;
  }
  // Only a response of this runtime can be answered with.
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // Another implementation's object fails the cast, since Fulfilment is needed later and only
    // Response has it. Null is accepted and withdraws an earlier response. A rejected object also
    // leaves no response set.
    response_ = dynamic_cast<Response*>(response);
    return response && !response_ ? E_INVALIDARG : S_OK;
  }
  // Defined after Deferral, whose complete type it needs.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    if (!context)
      return E_POINTER;
    *context = context_;
    return S_OK;
  }

  // One hold on the request ends: the handlers' return, or a deferral's completion.
  void EndHold() {
    // The count starts at 1 for the raising code. With one deferral it goes to 2, back to 1 when
    // the handlers return, and to 0 on Complete, which runs finish_. The callback is moved out and
    // cleared before the call, so it runs at most once and GetDeferral refuses from then on.
    if (--holds_ == 0 && finish_) {
      Finish finish = std::move(finish_);
      finish_ = nullptr;
      finish(*request_.Get(), response_.Get());
    }
  }

 private:
  friend class Deferral;
  ComPtr<Request> request_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
  Finish finish_;
  ComPtr<Response> response_;
  // A plain int with no lock, so deferrals must be taken and completed on the web view's thread.
  int holds_ = 1;
};

// One extra hold on a paused request. Its reference keeps the arguments alive after the handlers
// have returned. The host must call Complete: only releasing the deferral doesn't end the hold,
// and the request stays paused.
class Deferral final : public ComObject<Deferral, ICoreWebView2Deferral, ICoreWebView2Deferral> {
 public:
  explicit Deferral(ComPtr<ResourceRequestedArgs> args) : args_(std::move(args)) {}

  HRESULT STDMETHODCALLTYPE Complete() override {
    // args_ is empty after the first Complete, so a second call fails and one deferral can't end
    // two holds.
    if (!args_)
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // Empties the member before EndHold, so a call that comes back in meanwhile is refused. The
    // local reference keeps the arguments alive until EndHold has returned.
    ComPtr<ResourceRequestedArgs> args = std::move(args_);
    args->EndHold();
    return S_OK;
  }

 private:
  ComPtr<ResourceRequestedArgs> args_;
};

HRESULT ResourceRequestedArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  if (!deferral)
    return E_POINTER;
  // An empty finish_ means the request has already gone on, so there is nothing left to defer.
  if (!finish_)
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  ++holds_;
  *deferral = new Deferral(this);
  (*deferral)->AddRef();
  return S_OK;
}

// The browser's resource types for the contexts of request filters, and back.
constexpr std::pair<COREWEBVIEW2_WEB_RESOURCE_CONTEXT, const char*> kResourceTypes[] = {
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, "Document"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET, "Stylesheet"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE, "Image"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA, "Media"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT, "Font"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT, "Script"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST, "XHR"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH, "Fetch"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK, "TextTrack"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE, "EventSource"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET, "WebSocket"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST, "Manifest"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE, "SignedExchange"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING, "Ping"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT, "CSPViolationReport"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER, "Other"},
};

// Types the table doesn't list, such as "Prefetch", count as OTHER. AddWebResourceRequestedFilter
// searches the same table the other way, from context to name.
COREWEBVIEW2_WEB_RESOURCE_CONTEXT ResourceContext(const std::string& type) {
  for (const auto& [context, name] : kResourceTypes) {
    if (type == name)
      return context;
  }
  return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
}

// Keeps the settings so that the host reads back what it wrote. Changing one sends no command to
// the page.
class Settings final : public ComObject<Settings,
                                        SettingsDefaults,
                                        ICoreWebView2Settings,
                                        ICoreWebView2Settings2,
                                        ICoreWebView2Settings3,
                                        ICoreWebView2Settings4,
                                        ICoreWebView2Settings5,
                                        ICoreWebView2Settings6> {
 public:
// Makes the getter, the setter and the member for one BOOL setting. The setter reduces any nonzero
// value to TRUE, so a stored 5 reads back as 1.
#define STANDIN_SETTING(Name, initial)                         \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { \
    if (!value)                                                \
      return E_POINTER;                                        \
    *value = Name##_;                                          \
    return S_OK;                                               \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {  \
    Name##_ = value ? TRUE : FALSE;                            \
    return S_OK;                                               \
  }                                                            \
  BOOL Name##_ = initial;
  // The starting values: password autosave begins as FALSE, the other settings here as TRUE.
  STANDIN_SETTING(IsScriptEnabled, TRUE)
  STANDIN_SETTING(IsWebMessageEnabled, TRUE)
  STANDIN_SETTING(AreDefaultScriptDialogsEnabled, TRUE)
  STANDIN_SETTING(IsStatusBarEnabled, TRUE)
  STANDIN_SETTING(AreDevToolsEnabled, TRUE)
  STANDIN_SETTING(AreDefaultContextMenusEnabled, TRUE)
  STANDIN_SETTING(AreHostObjectsAllowed, TRUE)
  STANDIN_SETTING(IsZoomControlEnabled, TRUE)
  STANDIN_SETTING(IsBuiltInErrorPageEnabled, TRUE)
  STANDIN_SETTING(AreBrowserAcceleratorKeysEnabled, TRUE)
  STANDIN_SETTING(IsPasswordAutosaveEnabled, FALSE)
  STANDIN_SETTING(IsGeneralAutofillEnabled, TRUE)
  STANDIN_SETTING(IsPinchZoomEnabled, TRUE)
  STANDIN_SETTING(IsSwipeNavigationEnabled, TRUE)
#undef STANDIN_SETTING

  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override {
    return CopyToTaskMemory(user_agent_, value);
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    if (!value)
      return E_INVALIDARG;
    // Copied into the object's own string, so the caller's buffer may go after the call.
    user_agent_ = value;
    return S_OK;
  }

 private:
  std::wstring user_agent_;
};

// The web view the host talks to. It has no page before Attach and again after Close; host calls
// that need one fail then. Methods that send a command return S_OK once it is sent, and the result
// comes later through a handler, if at all.
class WebView final : public ComObject<WebView, WebViewDefaults, ICoreWebView2> {
 public:
  using Ready = std::function<void(HRESULT)>;

  explicit WebView(std::shared_ptr<ThreadPoster> poster) : poster_(std::move(poster)) {}

  // The events of the page, handed to this thread; safe from any thread while the object lives, and harmless
  // after it has gone.
  DevToolsPage::EventHandler EventsToThisThread() {
    // The weak pointer doesn't keep the web view alive; it only tells the posted task whether it
    // still exists. The method and parameters are copied because the task runs after this call has
    // returned. The test is made inside the task, on the thread that uses the object, and not when
    // the event arrives.
    return [poster = poster_, alive = std::weak_ptr<int>(alive_), self = this](const std::string& method,
                                                                               const Json& params) {
      poster->Post([alive, self, method, params] {
        if (!alive.expired())
          self->OnEvent(method, params);
      });
    };
  }

  // Takes the connected page and prepares it (events, the message binding and its script); `ready` learns the
  // outcome once the browser has answered.
  void Attach(std::unique_ptr<DevToolsPage> page, Ready ready) {
    // Must come first, since Send calls straight through page_.
    page_ = std::move(page);
    // Shared by the replies below, which arrive after Attach has returned. One failed command sets
    // it to E_FAIL, and nothing sets it back.
    auto failed = std::make_shared<HRESULT>(S_OK);
    auto check = [failed](const base::Result<Json>& result) {
      if (!result.has_value()) {
        Complain(result.error().message());
        *failed = E_FAIL;
      }
    };
    // Enabling these domains brings the events OnEvent relies on: crashes from Inspector, loads
    // and addresses from Page, script contexts from Runtime. The binding is added before the
    // script, because the script gives up in a document where the binding is missing.
    Send("Inspector.enable", Json::object(), check);
    Send("Page.enable", Json::object(), check);
    Send("Runtime.enable", Json::object(), check);
    Send("Runtime.addBinding", Json{{"name", kBinding}}, check);
    // Only the last command reports to `ready`. This counts on replies coming in the order of the
    // commands, so that the outcomes of the earlier ones are already in `failed`.
    Send("Page.addScriptToEvaluateOnNewDocument", Json{{"source", kBridgeScript}},
         [failed, check, ready = std::move(ready)](base::Result<Json> result) {
           // Records this command's own outcome first, so that the result passed on includes it.
           check(result);
           ready(*failed);
         });
  }

  // The page's viewport takes the size of the web view's bounds; an empty rectangle leaves the browser's own.
  void SetViewport(const RECT& bounds) {
    // Bounds may be set after the controller was closed; they are then ignored here.
    if (!page_)
      return;
    // Only the size matters, not the position: a rectangle from (10, 20) to (810, 620) gives a
    // viewport of 800 by 600.
    LONG width = bounds.right - bounds.left;
    LONG height = bounds.bottom - bounds.top;
    if (width <= 0 || height <= 0) {
      Send("Emulation.clearDeviceMetricsOverride", Json::object(), nullptr);
      return;
    }
    Send("Emulation.setDeviceMetricsOverride",
         Json{{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}}, nullptr);
  }

  // The page goes: the controller was closed.
  void Close() {
    // Lets Navigate tell a closed web view from one that never had a page. Requests still held by
    // a deferral find page_ null later and are not answered.
    closed_ = true;
    page_.reset();
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (!settings)
      return E_POINTER;
    *settings = settings_.Get();
    (*settings)->AddRef();
    return S_OK;
  }
  // The main document's address as last told by the page's events, so it changes after Navigate
  // has returned and not during the call.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    return CopyToTaskMemory(base::win32::Widen(source_), uri);
  }

  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (!uri)
      return E_INVALIDARG;
    if (!page_)
      return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : E_UNEXPECTED;
    // The reply reports only a refusal. A navigation that goes through is reported by OnEvent when
    // the page's load event fires.
    Send("Page.navigate", Json{{"url", base::win32::Narrow(uri)}}, [this](base::Result<Json> result) {
      // A reply without "errorText" means the browser accepted the navigation.
      // "net::ERR_TIMED_OUT", for example, raises a failed completion with the timeout status.
      std::string error = !result.has_value() ? "net::ERR_FAILED" : result->value("errorText", std::string());
      if (!error.empty())
        RaiseNavigationCompleted(false, NavigationErrorStatus(error));
    });
    return S_OK;
  }

  // The add and remove methods only forward to the list of their event. Each list counts its own
  // tokens, so two events may both hand out token 1, and a token must go back to the event it came
  // from.
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    return navigation_completed_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
    return navigation_completed_.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return web_message_received_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    return web_message_received_.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    return permission_requested_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override {
    return permission_requested_.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    return process_failed_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    return process_failed_.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return web_resource_requested_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
    return web_resource_requested_.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
                                       EventRegistrationToken* token) override {
    return full_screen_changed_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) override {
    return full_screen_changed_.Remove(token);
  }

  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (!script)
      return E_INVALIDARG;
    if (!page_)
      return E_UNEXPECTED;
    // Holds a reference until the reply comes, as the caller may release the handler right after
    // this call. Null is allowed, and the outcome is then dropped.
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> done = handler;
    Send("Page.addScriptToEvaluateOnNewDocument", Json{{"source", base::win32::Narrow(script)}},
         [done](base::Result<Json> result) {
           if (!done)
             return;
           // On a Json that isn't const, [] adds a null for a missing key, so the string test also
           // covers a reply without an identifier.
           if (!result.has_value() || !(*result)["identifier"].is_string()) {
             (void)done->Invoke(E_FAIL, nullptr);  // the handler's result is its own
             return;
           }
           // The handler gets a pointer into this local string, valid only during the call. It is
           // the id that RemoveScriptToExecuteOnDocumentCreated expects.
           std::wstring id = base::win32::Widen((*result)["identifier"].get<std::string>());
           (void)done->Invoke(S_OK, id.c_str());  // the handler's result is its own
         });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    if (!id)
      return E_INVALIDARG;
    if (!page_)
      return E_UNEXPECTED;
    // Sent without a reply handler, so an id the browser doesn't know still gives S_OK.
    Send("Page.removeScriptToEvaluateOnNewDocument", Json{{"identifier", base::win32::Narrow(id)}}, nullptr);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (!script)
      return E_INVALIDARG;
    if (!page_)
      return E_UNEXPECTED;
    ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> done = handler;
    // With returnByValue the browser sends the value itself as JSON, not a handle to an object
    // that lives in the page.
    Send("Runtime.evaluate", Json{{"expression", base::win32::Narrow(script)}, {"returnByValue", true}},
         [done](base::Result<Json> result) {
           if (!done)
             return;
           if (!result.has_value()) {
             (void)done->Invoke(E_FAIL, nullptr);  // the handler's result is its own
             return;
           }
           // A value that JSON cannot hold comes without "value"; an exception's result is its error object.
           const Json& value = (*result)["result"];
           // The script 1+1 gives the text "2". A script that throws, or whose value is undefined,
           // gives "null", also with S_OK; E_FAIL is kept for a command that failed. The presence
           // of "value" is tested first, because reading a missing key of a const Json is not
           // allowed.
           std::string json = "null";
           if (!result->contains("exceptionDetails") && value.contains("value"))
             json = value["value"].dump();
           std::wstring text = base::win32::Widen(json);
           (void)done->Invoke(S_OK, text.c_str());  // the handler's result is its own
         });
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    if (!json)
      return E_INVALIDARG;
    // Parsed here to refuse malformed text with an error. Deliver then writes the parsed value out
    // again, so what enters its script is one JSON value and no loose text.
    Json message = Json::parse(base::win32::Narrow(json), nullptr, /*allow_exceptions=*/false);
    if (message.is_discarded())
      return E_INVALIDARG;
    return Deliver(message);
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    if (!text)
      return E_INVALIDARG;
    // Wrapping the text in a Json makes dump() quote and escape it, so the page's listener
    // receives a string even when the text looks like a number or an object.
    return Deliver(Json(base::win32::Narrow(text)));
  }

  // Requests that match a filter are paused in the browser (the Fetch domain, before they are sent) and raised as
  // WebResourceRequested. The filter's "*" wildcards are the browser's URL patterns as they stand.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR const uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT const context) override {
    if (!uri)
      return E_INVALIDARG;
    if (!page_)
      return E_UNEXPECTED;
    // For the ALL context no resource type is added, and the pattern then matches every type.
    Json pattern = {{"urlPattern", base::win32::Narrow(uri)}, {"requestStage", "Request"}};
    if (context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL) {
      auto type = std::find_if(std::begin(kResourceTypes), std::end(kResourceTypes),
                               [&](const auto& entry) { return entry.first == context; });
      // Returns before the filter is stored, so a refused context leaves the existing filters as
      // they were.
      if (type == std::end(kResourceTypes))
        return E_INVALIDARG;
      pattern["resourceType"] = type->second;
    }
    // The whole list goes with each Fetch.enable, as new patterns take the place of the old ones.
    // After a second filter the command carries two patterns, and the first stays in force.
    request_filters_.push_back(std::move(pattern));
    Send("Fetch.enable", Json{{"patterns", request_filters_}}, nullptr);
    return S_OK;
  }

 private:
  // Sends a command; `done` runs on this thread with the reply, unless the web view has gone by then.
  void Send(const std::string& method, Json params, std::function<void(base::Result<Json>)> done) {
    // Made and destroyed on this thread only, as what it holds may belong to it.
    auto* on_thread = done ? new std::function<void(base::Result<Json>)>(std::move(done)) : nullptr;
    // Stays empty when there is no `done`; a failure of such a command is not reported to anyone
    // here.
    DevToolsPage::Reply reply;
    if (on_thread) {
      // May run on another thread, so it carries only the callback's address and lets the posted
      // task do the rest. The task takes ownership and deletes the callback even when the web view
      // has gone; in that case it just isn't called.
      reply = [poster = poster_, alive = std::weak_ptr<int>(alive_), on_thread](base::Result<Json> result) {
        poster->Post([alive, on_thread, result = std::move(result)]() mutable {
          std::unique_ptr<std::function<void(base::Result<Json>)>> owned(on_thread);
          if (!alive.expired())
            (*owned)(std::move(result));
        });
      };
    }
    // Needs a page: callers test page_ first, or have just set it, as Attach does.
    page_->Call(method, std::move(params), std::move(reply));
  }

  HRESULT Deliver(const Json& message) {
    if (!page_)
      return E_UNEXPECTED;
    // JSON text serves as the script's argument: the message {"a":1} becomes __deliver({"a":1}).
    // In a document without the bridge the && chain stops early, so the message is lost without an
    // error, and Deliver still returns S_OK.
    std::string script =
        "window.chrome && window.chrome.webview && window.chrome.webview.__deliver(" + message.dump() + ");";
    Send("Runtime.evaluate", Json{{"expression", script}}, nullptr);
    return S_OK;
  }

  void RaiseNavigationCompleted(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    // The local reference covers the round of calls; a handler that wants the arguments afterwards
    // must take its own.
    ComPtr<ICoreWebView2NavigationCompletedEventArgs> args =
        new NavigationCompletedArgs(success, status, navigation_id_);
    navigation_completed_.Raise(static_cast<ICoreWebView2*>(this), args.Get());
  }

  // Runs on the poster's thread, one posted event at a time, and ignores methods it doesn't list.
  // Events can arrive before Attach has set page_, hence the test.
  void OnEvent(const std::string& method, const Json& params) {
    // The main frame's identifier is the target's.
    const std::string& main_frame = page_ ? page_->TargetId() : std::string();
    if (method == "Runtime.executionContextCreated") {
      // Records which frame a script context belongs to, because a binding call names only its
      // context. Contexts without a frame id are left out, and their messages are then dropped
      // below.
      const Json& context = params["context"];
      if (context.contains("auxData") && context["auxData"].contains("frameId"))
        context_frames_[context["id"].get<int>()] = context["auxData"]["frameId"].get<std::string>();
    } else if (method == "Runtime.executionContextDestroyed") {
      context_frames_.erase(params.value("executionContextId", 0));
    } else if (method == "Runtime.executionContextsCleared") {
      // The page drops its contexts together, for instance on a navigation, so the remembered ids
      // no longer mean anything.
      context_frames_.clear();
    } else if (method == "Page.frameStartedLoading") {
      // Counts loads of the main frame only, so a frame inside the page doesn't change the id that
      // the completion will report. The first load gets 1.
      if (params.value("frameId", std::string()) == main_frame)
        ++navigation_id_;
    } else if (method == "Page.frameNavigated") {
      // Only the top frame has no parent. The protocol gives the fragment apart from the address,
      // so a url ending in /a with the fragment "#b" is joined to /a#b.
      const Json& frame = params["frame"];
      if (!frame.contains("parentId"))
        source_ = frame.value("url", std::string()) + frame.value("urlFragment", std::string());
    } else if (method == "Page.navigatedWithinDocument") {
      // The address changed without a new document, as with a fragment or the history API. Only
      // the source moves; the id stays and no completion is raised.
      if (params.value("frameId", std::string()) == main_frame)
        source_ = params.value("url", std::string());
    } else if (method == "Page.loadEventFired") {
      // On success there is no error to name, so the status is UNKNOWN.
      RaiseNavigationCompleted(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    } else if (method == "Inspector.targetCrashed") {
      // The page's renderer has gone; the browser, which the stand-in does not own, goes on.
      ComPtr<ICoreWebView2ProcessFailedEventArgs> args =
          new ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
      process_failed_.Raise(static_cast<ICoreWebView2*>(this), args.Get());
    } else if (method == "Fetch.requestPaused") {
      OnRequestPaused(params);
    } else if (method == "Runtime.bindingCalled") {
      // Only the top-level document talks to the host.
      auto frame = context_frames_.find(params.value("executionContextId", 0));
      // The binding is present in inner frames too, so the context is traced to its frame and
      // compared with the main one. A context that isn't in the map is dropped as well.
      if (params.value("name", std::string()) != kBinding || frame == context_frames_.end() ||
          frame->second != main_frame)
        return;
      ComPtr<ICoreWebView2WebMessageReceivedEventArgs> args =
          new WebMessageArgs(base::win32::Widen(source_), params.value("payload", std::string("null")));
      web_message_received_.Raise(static_cast<ICoreWebView2*>(this), args.Get());
    }
  }

  // Wraps the paused request for the handlers and arranges its answer. The browser holds the
  // request until a fulfil or continue command names its id, so each path with a live page must
  // end in one of the two.
  void OnRequestPaused(const Json& params) {
    std::string request_id = params.value("requestId", std::string());
    const Json& request = params["request"];
    HeaderList headers;
    // The protocol gives headers as an object from name to value. A value that isn't a string is
    // kept as its JSON text, so 5 becomes "5".
    if (request.contains("headers") && request["headers"].is_object()) {
      for (const auto& [name, value] : request["headers"].items())
        headers.emplace_back(name, value.is_string() ? value.get<std::string>() : value.dump());
    }
    // Also kept by the callback below, which compares it with the final address to see whether a
    // handler changed it.
    std::string uri = request.value("url", std::string()) + request.value("urlFragment", std::string());
    ComPtr<Request> paused = new Request(uri, request.value("method", std::string("GET")), std::move(headers));
    // The callback may run long after this method, when a deferral completes, so it copies the id
    // and address and watches the web view through a weak pointer. It doesn't keep the web view
    // alive.
    ComPtr<ResourceRequestedArgs> args = new ResourceRequestedArgs(
        paused, ResourceContext(params.value("resourceType", std::string())),
        [this, alive = std::weak_ptr<int>(alive_), request_id, uri](const Request& handled, Response* response) {
          // The web view or its page went while the request was held, so there is nothing to send
          // the answer through.
          if (alive.expired() || !page_)
            return;
          // A response takes precedence: any edits made to the request are then ignored.
          if (response) {
            Send("Fetch.fulfillRequest", response->Fulfilment(request_id), nullptr);
            return;
          }
          Json continued = {{"requestId", request_id}};
          // The address is sent only if it was changed, while the method always goes along,
          // changed or not.
          if (handled.uri() != uri)
            continued["url"] = handled.uri();
          continued["method"] = handled.method();
          // A header list replaces the browser's whole set, so all headers are sent, including the
          // untouched ones. If nothing changed the field is left out and the browser keeps its
          // own.
          if (handled.headers().changed()) {
            Json list = Json::array();
            for (const auto& [name, value] : handled.headers().headers())
              list.push_back(Json{{"name", name}, {"value", value}});
            continued["headers"] = std::move(list);
          }
          Send("Fetch.continueRequest", std::move(continued), nullptr);
        });
    web_resource_requested_.Raise(static_cast<ICoreWebView2*>(this), args.Get());
    // Ends the raising code's own hold. It must follow Raise, or the request would go on before a
    // handler had seen it. With no handler or no deferral, the request is answered right here.
    args->EndHold();
  }

  std::shared_ptr<ThreadPoster> poster_;
  // Expires with the object; tasks posted from the page's thread check it before they touch the object.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // Null until Attach and again after Close; methods test it before they send anything.
  std::unique_ptr<DevToolsPage> page_;
  bool closed_ = false;
  ComPtr<Settings> settings_ = new Settings();
  std::string source_ = "about:blank";
  UINT64 navigation_id_ = 0;
  // Script context id to frame id, for the contexts that are alive now.
  std::map<int, std::string> context_frames_;
  Json request_filters_ = Json::array();
  EventHandlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  EventHandlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_received_;
  EventHandlers<ICoreWebView2PermissionRequestedEventHandler> permission_requested_;
  EventHandlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  EventHandlers<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_;
  EventHandlers<ICoreWebView2ContainsFullScreenElementChangedEventHandler> full_screen_changed_;
};

// Stands between the host's window and the web view. Of its properties only the bounds reach the
// page; zoom, visibility, colour and the rest are stored and read back.
class Controller final : public ComObject<Controller,
                                          ControllerDefaults,
                                          ICoreWebView2Controller,
                                          ICoreWebView2Controller2,
                                          ICoreWebView2Controller3,
                                          ICoreWebView2Controller4> {
 public:
  Controller(HWND parent, ComPtr<WebView> web_view) : parent_(parent), web_view_(std::move(web_view)) {}

// Makes a getter and setter over a member declared below with its default. Unlike STANDIN_SETTING,
// it stores the value exactly as given.
#define STANDIN_PROPERTY(Name, Type, member)                   \
  HRESULT STDMETHODCALLTYPE get_##Name(Type* value) override { \
    if (!value)                                                \
      return E_POINTER;                                        \
    *value = member;                                           \
    return S_OK;                                               \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##Name(Type value) override {  \
    member = value;                                            \
    return S_OK;                                               \
  }
  STANDIN_PROPERTY(IsVisible, BOOL, visible_)
  STANDIN_PROPERTY(ZoomFactor, double, zoom_factor_)
  STANDIN_PROPERTY(ParentWindow, HWND, parent_)
  STANDIN_PROPERTY(DefaultBackgroundColor, COREWEBVIEW2_COLOR, background_)
  STANDIN_PROPERTY(RasterizationScale, double, rasterization_scale_)
  STANDIN_PROPERTY(ShouldDetectMonitorScaleChanges, BOOL, detect_scale_changes_)
  STANDIN_PROPERTY(BoundsMode, COREWEBVIEW2_BOUNDS_MODE, bounds_mode_)
  STANDIN_PROPERTY(AllowExternalDrop, BOOL, allow_external_drop_)
#undef STANDIN_PROPERTY

  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (!bounds)
      return E_POINTER;
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    bounds_ = bounds;
    // The page must follow the new size. After Close this does nothing, but the bounds are still
    // stored.
    web_view_->SetViewport(bounds);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom_factor) override {
    zoom_factor_ = zoom_factor;
    return put_Bounds(bounds);
  }

  // Accepted without effect, as is NotifyParentWindowPositionChanged below, so a host that calls
  // them as usual gets S_OK.
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                      EventRegistrationToken* token) override {
    return accelerator_key_pressed_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
    return accelerator_key_pressed_.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // Drops the page but not the WebView object, which lives as long as the host holds it and then
    // fails calls that need a page. Closing twice does no harm.
    web_view_->Close();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override {
    if (!web_view)
      return E_POINTER;
    *web_view = web_view_.Get();
    (*web_view)->AddRef();
    return S_OK;
  }

 private:
  HWND parent_;
  ComPtr<WebView> web_view_;
  BOOL visible_ = TRUE;
  // Empty at first; the browser's own viewport stays in use until the host sets bounds.
  RECT bounds_{};
  double zoom_factor_ = 1.0;
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
  double rasterization_scale_ = 1.0;
  BOOL detect_scale_changes_ = TRUE;
  COREWEBVIEW2_BOUNDS_MODE bounds_mode_ = COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS;
  BOOL allow_external_drop_ = TRUE;
  EventHandlers<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_key_pressed_;
};

// The factory the host starts from. Its web views share one poster, so their handlers are all
// called on the thread that created the environment.
class Environment final : public ComObject<Environment, EnvironmentDefaults, ICoreWebView2Environment> {
 public:
  Environment(std::string devtools_address, std::shared_ptr<ThreadPoster> poster)
      : devtools_address_(std::move(devtools_address)), poster_(std::move(poster)) {}

  // `headers` is the header block: lines of "Name: value" divided by CR LF.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content,
                                                      int status,
                                                      LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    if (!response)
      return E_POINTER;
    // A null content means no body. The ComPtr owns the object until Detach passes its reference
    // to the caller, so no extra AddRef is needed.
    ComPtr<Response> created = new Response(content, status, reason ? reason : L"");
    std::string block = headers ? base::win32::Narrow(headers) : std::string();
    size_t start = 0;
    // For "A: 1", CR LF, "B:2", the first line feed is at 5: the line loses its CR and start
    // becomes 6. The second line has no line feed, so start becomes the size, 9, and the loop
    // ends. Lines divided by LF alone work too.
    while (start < block.size()) {
      size_t end = block.find('\n', start);
      std::string line = block.substr(start, end == std::string::npos ? std::string::npos : end - start);
      start = end == std::string::npos ? block.size() : end + 1;
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      // A line without a colon, or without a name before it, is skipped and doesn't fail the call.
      // Only the first colon divides, so a value may contain more of them.
      size_t colon = line.find(':');
      if (colon == std::string::npos || colon == 0)
        continue;
      // Drops the spaces before the value, but not those after it. A line such as "X:" is kept,
      // with an empty value.
      size_t value = line.find_first_not_of(' ', colon + 1);
      std::wstring name = base::win32::Widen(line.substr(0, colon));
      std::wstring text = base::win32::Widen(value == std::string::npos ? "" : line.substr(value));
      (void)created->headers().AppendHeader(name.c_str(), text.c_str());  // both are set
    }
    *response = created.Detach();
    return S_OK;
  }

  // The page is opened on a thread of its own, as connecting blocks; the handler learns the outcome on this thread.
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND parent,
                               ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (!handler)
      return E_POINTER;
    // Made before the page exists, so that there is a target for events from the first moment.
    // S_OK from this method means only that opening has begun.
    ComPtr<WebView> web_view = new WebView(poster_);
    // The page's events reach the web view from the moment it connects.
    DevToolsPage::EventHandler events = web_view->EventsToThisThread();
    // Held on this thread only: the opening thread carries it as a plain pointer and hands it back.
    auto* done = new std::function<void(base::Result<std::unique_ptr<DevToolsPage>>)>(
        [parent, handler = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(handler),
         web_view](base::Result<std::unique_ptr<DevToolsPage>> page) mutable {
          // The host sees just E_FAIL and a null controller; the reason goes to the standard
          // error.
          if (!page.has_value()) {
            Complain(page.error().message());
            (void)handler->Invoke(E_FAIL, nullptr);  // the handler's result is its own
            return;
          }
          // Until a Controller exists, this capture is what keeps the web view alive. Without it
          // Send would find the object gone when the reply came, and the host's handler would
          // never be called.
          web_view->Attach(std::move(*page), [parent, handler, web_view](HRESULT result) {
            if (FAILED(result)) {
              // A page that couldn't be prepared is dropped at once, before the host hears of the
              // failure.
              web_view->Close();
              (void)handler->Invoke(result, nullptr);  // the handler's result is its own
              return;
            }
            // This reference ends with the callback, so the host must take its own during Invoke
            // to keep the controller.
            ComPtr<ICoreWebView2Controller> controller = new Controller(parent, web_view);
            (void)handler->Invoke(S_OK, controller.Get());  // the handler's result is its own
          });
        });
    // The thread is detached and copies what it needs instead of using `this`, so the environment
    // may be released while the page is still opening.
    std::thread([address = devtools_address_, poster = poster_, done, events] {
      auto page = DevToolsPage::Open(address, events);
      // std::function needs a callable that can be copied, and the result holds a unique_ptr,
      // which can't be. The shared_ptr around it makes the task copyable, and the page is moved
      // out once when the task runs.
      poster->Post([done, page = std::make_shared<decltype(page)>(std::move(page))]() mutable {
        // Frees the callback on this thread after it has run, along with its references to the
        // handler and the web view.
        std::unique_ptr<std::function<void(base::Result<std::unique_ptr<DevToolsPage>>)>> owned(done);
        (*owned)(std::move(*page));
      });
    }).detach();
    return S_OK;
  }

 private:
  std::string devtools_address_;
  std::shared_ptr<ThreadPoster> poster_;
};

}  // namespace

// Call it on the thread that is to receive the handlers' calls, and keep that thread's message
// loop running. The address isn't tried here; a wrong one shows up only when a controller is
// created.
HRESULT CreateStandinEnvironment(const std::string& devtools_address,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!handler)
    return E_POINTER;
  std::shared_ptr<ThreadPoster> poster = ThreadPoster::ForCurrentThread();
  // Read at once, before another call can replace the error left by the failed window creation.
  if (!poster)
    return HRESULT_FROM_WIN32(GetLastError());
  ComPtr<ICoreWebView2Environment> environment = new Environment(devtools_address, poster);
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done = handler;
  // Posted, not called directly, so the handler runs from the message loop after this function has
  // returned. The task holds both references until then.
  poster->Post([environment, done] {
    (void)done->Invoke(S_OK, environment.Get());  // the handler's result is its own
  });
  return S_OK;
}

}  // namespace frelo::winhost::testing
