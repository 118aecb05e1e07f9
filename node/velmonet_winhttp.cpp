// The node library's heartbeat on WinHTTP, used asynchronously.
//
// WinHTTP runs each heartbeat on its own threads, driven by the status callback, while the node's thread waits for
// it, for `Cancel` or for the heartbeat's deadline. The deadline is kept here rather than left to WinHttpSetTimeouts,
// and a cancelled heartbeat is left behind rather than waited for: wine applies no time-out while waiting for the
// answer's headers, and closing a handle there does not end a call that blocks on it. A heartbeat left behind keeps
// its state until WinHTTP reports its handle closing, because an operation in flight may still touch it.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "node/platform.h"

namespace velmonet {
namespace {

// How long one wait for the heartbeat may last before `Cancel` is looked at again.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// One heartbeat's state, shared by the waiting node thread and WinHTTP's callback. The callback holds it (through
// `self`) from the moment the request handle exists until WinHTTP reports the handle closing.
struct Exchange {
  std::shared_ptr<Exchange> self;
  std::vector<char> buffer = std::vector<char>(4096);  // the answer's body is read here and dropped
  DWORD answer = 0;  // the status code once the headers came; the callback's alone (its calls come one at a time)

  // Held by the callback while it calls WinHTTP with the request's handle, and by the node's thread while it marks
  // the handle `closed`: once closed its value may name another heartbeat's request, and a heartbeat left behind
  // still gets callbacks under wine. Recursive, because WinHTTP may call back from within such a call.
  std::recursive_mutex use;
  bool closed = false;  // guarded by use

  std::mutex mu;
  std::condition_variable cv;
  bool done = false;  // guarded by mu
  DWORD status = 0;   // guarded by mu; the answer's status code, 0 when none came whole

  void Finish(DWORD code) {
    std::lock_guard lock(mu);
    if (done)
      return;
    done = true;
    status = code;
    cv.notify_all();
  }
};

DWORD StatusCode(HINTERNET h) {
  DWORD code = 0, size = sizeof code;
  if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &code, &size, WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  return code;
}

void CALLBACK OnStatus(HINTERNET h, DWORD_PTR context, DWORD status, LPVOID, DWORD length) {
  auto* x = reinterpret_cast<Exchange*>(context);
  if (x == nullptr)
    return;
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    // The last call for this heartbeat: its state goes with it.
    std::shared_ptr<Exchange> last = std::move(x->self);
    return;
  }
  std::lock_guard use(x->use);
  if (x->closed)
    return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      if (!WinHttpReceiveResponse(h, nullptr))
        x->Finish(0);
      break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      // The body is read to its end, as the other platform's transfer does, so the connection can serve the next
      // heartbeat; the status counts only once it has all arrived.
      x->answer = StatusCode(h);
      [[fallthrough]];
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      if (status == WINHTTP_CALLBACK_STATUS_READ_COMPLETE && length == 0) {
        x->Finish(x->answer);
      } else if (!WinHttpReadData(h, x->buffer.data(), static_cast<DWORD>(x->buffer.size()), nullptr)) {
        x->Finish(0);
      }
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      x->Finish(0);
      break;
    default:
      break;
  }
}

struct HandleCloser {
  void operator()(void* h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// URLs and header lines are ASCII in practice; bytes beyond it keep their values as code units.
std::wstring Widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

class WinHttpSender : public HeartbeatSender {
 public:
  explicit WinHttpSender(HINTERNET session) : session_(session) {}
  WinHttpSender(const WinHttpSender&) = delete;
  WinHttpSender& operator=(const WinHttpSender&) = delete;

  bool Post(const std::string& url, const std::string& token, std::chrono::milliseconds timeout) override {
    if (cancelled_.load())
      return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    std::wstring wide_url = Widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts))
      return false;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
      return false;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);

    Handle connect(WinHttpConnect(session_.get(), host.c_str(), parts.nPort, 0));
    if (!connect)
      return false;
    Handle request(WinHttpOpenRequest(connect.get(), L"POST", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!request)
      return false;

    // From here the callback owns the state; closing the request handle (when `request` goes) lets it go.
    auto exchange = std::make_shared<Exchange>();
    exchange->self = exchange;
    DWORD_PTR context_value = reinterpret_cast<DWORD_PTR>(exchange.get());
    WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context_value, sizeof context_value);
    if (WinHttpSetStatusCallback(request.get(), OnStatus,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      exchange->self.reset();
      return false;
    }
    // Windows keeps these; they only end a heartbeat left behind, since the deadline below comes first.
    const int connect_ms = static_cast<int>(std::min(kConnectTimeout, timeout).count());
    const int request_ms = static_cast<int>(timeout.count());
    WinHttpSetTimeouts(request.get(), connect_ms, connect_ms, request_ms, request_ms);

    const std::wstring auth = Widen("Authorization: Bearer " + token + "\r\n");
    if (!WinHttpSendRequest(request.get(), auth.c_str(), static_cast<DWORD>(auth.size()), WINHTTP_NO_REQUEST_DATA, 0, 0,
                            context_value)) {
      return false;
    }

    DWORD status = 0;
    {
      std::unique_lock lock(exchange->mu);
      while (!exchange->done && !cancelled_.load()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
          break;
        exchange->cv.wait_for(lock, std::min<std::chrono::steady_clock::duration>(kPollInterval, deadline - now));
      }
      if (exchange->done)
        status = exchange->status;
    }
    // Ends whatever is still in flight; the callback keeps the state until WinHTTP has let go of it.
    {
      std::lock_guard use(exchange->use);
      exchange->closed = true;
    }
    request.reset();
    connect.reset();
    return status == 200;
  }

  void Cancel() override { cancelled_.store(true); }

 private:
  const Handle session_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace

std::expected<std::unique_ptr<HeartbeatSender>, std::string> NewHeartbeatSender() {
  Handle session(WinHttpOpen(L"velmonet", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (!session)
    return std::unexpected("WinHttpOpen failed with error " + std::to_string(GetLastError()));
  return std::make_unique<WinHttpSender>(session.release());
}

// Unloading a library holds the loader lock, which a thread needs to end, so the node's thread could never be
// joined there; and at process exit Windows ends every other thread before it unloads anything, possibly while
// the node's thread holds a lock. So the library stays loaded once a node has been started, and the node ends with
// the process, without any code of the library running at its exit.
void KeepLoadedWhileNodesRun() {
  static std::once_flag once;
  std::call_once(once, [] {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&KeepLoadedWhileNodesRun), &self);
  });
}

}  // namespace velmonet
