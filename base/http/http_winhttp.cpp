// The HTTP client on WinHTTP, used asynchronously.
//
// Every request runs on WinHTTP's own threads, driven by the status callback, while the calling thread waits for it
// to finish, for the context to end or for the request's deadline, whichever comes first. The deadline is kept here
// rather than left to WinHttpSetTimeouts: wine does not apply those while waiting for the answer's headers, and a
// receive time-out ends there with WSAETIMEDOUT instead of ERROR_WINHTTP_TIMEOUT. A request given up on is closed and
// left behind: its state (the body being sent, the read buffer) belongs to the callback until WinHTTP reports the
// handle closing, because an operation in flight may still touch it, and wine lets a blocked read run on until its
// own time-out. Each client keeps one WinHTTP session, which reuses idle connections between requests.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>

#include "base/http/http.h"
#include "base/mutex.h"
#include "base/strings.h"
#include "base/win32.h"

namespace base::http {
namespace {

// How long one wait for the transfer may last before the context is checked again.
constexpr auto kPollInterval = std::chrono::milliseconds(20);
// Bytes asked for by one read of the body.
constexpr DWORD kReadChunk = 64 * 1024;
// WinHTTP's own time-outs are set this much beyond the request's deadline: they only end what was left behind.
constexpr auto kTimeoutSlack = std::chrono::seconds(1);

std::string_view Trim(std::string_view s) {
  return base::TrimAsciiRight(base::TrimAsciiLeft(s, base::kSpaceAndTab), " \t\r\n");
}

bool IsTimeoutError(DWORD code) {
  return code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT;
}

// The reason of a failed request, in words close to what the Linux client says for the same failure.
std::string Reason(DWORD code, DWORD secure_flags) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
      return "operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "could not resolve host name";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "could not connect to server";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "connection to the server was reset or closed";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "invalid answer from the server";
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return "redirect failed (too many redirects or a scheme that cannot be followed)";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "unsupported protocol scheme";
    case ERROR_WINHTTP_INVALID_URL:
      return "malformed URL";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return "operation cancelled";
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return "the server asks for a client certificate";
    case ERROR_WINHTTP_SECURE_FAILURE: {
      if (secure_flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID)
        return "server certificate does not match the host name";
      if (secure_flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID)
        return "server certificate has expired or is not yet valid";
      if (secure_flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED)
        return "server certificate was revoked";
      if (secure_flags & (WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA | WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT |
                          WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED)) {
        return "server certificate is not trusted";
      }
      return "TLS connection failed (server certificate not accepted)";
    }
    default:
      if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST)
        return "WinHTTP error " + std::to_string(code);
      return base::win32::ErrorText(code);
  }
}

// One request's state, shared by the waiting caller and WinHTTP's callback. The callback holds it (through `self`)
// from the moment the request handle exists until WinHTTP reports the handle closing.
struct Transfer {
  std::shared_ptr<Transfer> self;
  std::string body;  // sent from here: WinHTTP reads it while the request is in flight
  std::vector<char> buffer = std::vector<char>(kReadChunk);
  std::string raw_headers;  // the answer's status line and header block, CR LF separated
  std::string received;     // the body read so far
  DWORD secure_flags = 0;

  // Held by the callback while it calls WinHTTP with the request's handle, and by the waiting side while it marks
  // the handle `closed` before closing it: once closed, the handle's value may name another request of the
  // process, and under wine a request given up on still gets callbacks after its handle has closed. Recursive,
  // because WinHTTP may call back from within such a call on the same thread.
  std::recursive_mutex use;
  bool closed = false;  // guarded by use

  Mutex mu;
  CondVar cv;
  bool done GUARDED_BY(mu) = false;
  bool headers_done GUARDED_BY(mu) = false;  // the answer's own header block arrived
  DWORD error GUARDED_BY(mu) = 0;            // 0 when the transfer succeeded
  const char* step GUARDED_BY(mu) = "";      // the WinHTTP call that failed

  void Finish(DWORD code, const char* failed_step = "") {
    MutexLock lock(mu);
    if (done)
      return;
    done = true;
    error = code;
    step = failed_step;
    cv.NotifyAll();
  }

  void ReadMore(HINTERNET h) {
    if (!WinHttpReadData(h, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr))
      Finish(GetLastError(), "WinHttpReadData");
  }

  void TakeHeaders(HINTERNET h) {
    DWORD size = 0;
    WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    std::wstring wide(size / sizeof(wchar_t) + 1, L'\0');
    if (size > 0 && WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, wide.data(),
                                        &size, WINHTTP_NO_HEADER_INDEX)) {
      wide.resize(size / sizeof(wchar_t));
      raw_headers = base::win32::Narrow(wide);
    }
    MutexLock lock(mu);
    headers_done = true;
  }
};

void CALLBACK OnStatus(HINTERNET h, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* t = reinterpret_cast<Transfer*>(context);
  if (t == nullptr)
    return;
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    // The last call for this request: its state goes with it.
    std::shared_ptr<Transfer> last = std::move(t->self);
    return;
  }
  std::lock_guard use(t->use);
  if (t->closed)
    return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      if (!WinHttpReceiveResponse(h, nullptr))
        t->Finish(GetLastError(), "WinHttpReceiveResponse");
      break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      t->TakeHeaders(h);
      t->ReadMore(h);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      if (length == 0) {
        t->Finish(0);
      } else {
        t->received.append(static_cast<const char*>(info), length);
        t->ReadMore(h);
      }
      break;
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
      if (info != nullptr && length >= sizeof(DWORD))
        t->secure_flags = *static_cast<const DWORD*>(info);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      const auto* result = static_cast<const WINHTTP_ASYNC_RESULT*>(info);
      t->Finish(result ? result->dwError : ERROR_WINHTTP_INTERNAL_ERROR, "");
      break;
    }
    default:
      break;
  }
}

struct HandleCloser {
  void operator()(void* h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The status line ("HTTP/1.1 299 Quite Fine") and header fields of a raw header block; folded continuation lines
// join the field before them.
void ParseHeaders(std::string_view raw, Response& res) {
  bool first = true;
  std::vector<std::pair<std::string, std::string>> fields;
  while (!raw.empty()) {
    size_t end = raw.find("\r\n");
    std::string_view line = raw.substr(0, end);
    raw = end == std::string_view::npos ? std::string_view() : raw.substr(end + 2);
    if (first) {
      first = false;
      std::string_view rest = Trim(line);
      size_t sp = rest.find(' ');
      rest = sp == std::string_view::npos ? std::string_view() : Trim(rest.substr(sp + 1));
      int code = 0;
      std::from_chars(rest.data(), rest.data() + std::min<size_t>(3, rest.size()), code);
      res.status_code = code;
      if (rest.size() <= 3) {
        std::string_view reason = StatusText(code);
        res.status = std::string(rest) + (reason.empty() ? "" : " " + std::string(reason));
      } else {
        res.status = std::string(rest);
      }
      continue;
    }
    if (line.empty())
      continue;
    if (line.front() == ' ' || line.front() == '\t') {
      if (!fields.empty())
        fields.back().second += " " + std::string(Trim(line));
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos)
      continue;
    fields.emplace_back(std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
  }
  for (auto& [key, value] : fields)
    res.header.Add(key, std::move(value));
}

// Whether an answer to `method` with `code` carries a body at all, so that its Content-Length promises bytes.
bool HasBody(const std::string& method, int code) {
  return method != "HEAD" && code >= 200 && code != 204 && code != 304;
}

DWORD ClampMillis(std::chrono::milliseconds ms) {
  return static_cast<DWORD>(std::min<long long>(ms.count(), INT_MAX));
}

}  // namespace

struct Client::Pool {
  HINTERNET session = nullptr;
  ~Pool() {
    if (session)
      WinHttpCloseHandle(session);
  }
};

Client::Client() : Client(Options{}) {}

Client::Client(Options options) : options_(std::move(options)), pool_(std::make_unique<Pool>()) {
  // No agent name at the session: the user agent is a header of each request, so a request's own one wins.
  pool_->session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
}

Client::~Client() = default;

Result<Response> Client::Do(const Context& ctx, const Request& req) {
  const std::string what = req.method + " \"" + req.url + "\"";
  if (auto st = CheckHeaderFields(req.header); !st)
    return Fail(Error::Wrap(st.error(), what));
  if (auto err = ctx.Err())
    return Fail(Error::Wrap(*err, what));
  if (pool_->session == nullptr)
    return Fail(what + ": cannot create transfer handle");

  size_t scheme_end = req.url.find("://");
  std::string scheme = base::ToLowerAscii(req.url.substr(0, scheme_end == std::string::npos ? 0 : scheme_end));
  if (scheme != "http" && scheme != "https")
    return Fail(what + ": unsupported protocol scheme \"" + scheme + "\"");

  // The nearer of the context's deadline and the client's own limit ends the request.
  using std::chrono::milliseconds;
  enum class Limit { kNone, kContext, kClient } limit = Limit::kNone;
  const auto start = Context::Clock::now();
  Context::Clock::time_point deadline = Context::Clock::time_point::max();
  if (auto d = ctx.Deadline()) {
    deadline = *d;
    limit = Limit::kContext;
  }
  if (options_.timeout.count() > 0 && start + options_.timeout < deadline) {
    deadline = start + options_.timeout;
    limit = Limit::kClient;
  }
  auto timed_out = [&]() -> Result<Response> {
    if (auto err = ctx.Err())
      return Fail(Error::Wrap(*err, what));
    if (limit == Limit::kClient)
      return Fail(Error::Wrap(ErrClientTimeout(), what));
    return Fail(Error::Wrap(Context::ErrDeadlineExceeded(), what));
  };

  std::wstring wide_url = base::win32::Widen(req.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts))
    return Fail(what + ": " + Reason(GetLastError(), 0));
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  std::wstring extra(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (size_t hash = extra.find(L'#'); hash != std::wstring::npos)
    extra.resize(hash);  // a fragment stays with the client
  target += extra;
  if (target.empty())
    target = L"/";

  Handle connect(WinHttpConnect(pool_->session, host.c_str(), parts.nPort, 0));
  if (!connect)
    return Fail(what + ": " + Reason(GetLastError(), 0));
  Handle request(WinHttpOpenRequest(connect.get(), base::win32::Widen(req.method).c_str(), target.c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                    parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!request)
    return Fail(what + ": " + Reason(GetLastError(), 0));

  // From here the callback owns the state; closing the request handle (when `request` goes) lets it go.
  auto transfer = std::make_shared<Transfer>();
  transfer->self = transfer;
  transfer->body = req.body;
  DWORD_PTR context_value = reinterpret_cast<DWORD_PTR>(transfer.get());
  WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context_value, sizeof context_value);
  if (WinHttpSetStatusCallback(
          request.get(), OnStatus,
          WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_SECURE_FAILURE | WINHTTP_CALLBACK_FLAG_HANDLES,
          0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    transfer->self.reset();
    return Fail(what + ": " + Reason(GetLastError(), 0));
  }

  if (options_.max_redirects > 0) {
    DWORD max = static_cast<DWORD>(options_.max_redirects);
    WinHttpSetOption(request.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &max, sizeof max);
  } else {
    DWORD feature = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof feature);
  }
  if (limit != Limit::kNone) {
    // Only so that a request left behind ends soon after its deadline: the deadline itself is kept below.
    auto left = std::chrono::duration_cast<milliseconds>(deadline - start) + kTimeoutSlack;
    int ms = static_cast<int>(ClampMillis(left));
    WinHttpSetTimeouts(request.get(), ms, ms, ms, ms);
  }

  // Only the headers the caller gave, plus a user agent.
  std::string lines;
  for (const auto& [key, values] : req.header.fields()) {
    for (const auto& v : values)
      lines += key + ": " + v + "\r\n";
  }
  if (!req.header.Has("User-Agent") && !options_.default_user_agent.empty())
    lines += "User-Agent: " + options_.default_user_agent + "\r\n";
  if (!lines.empty()) {
    std::wstring wide = base::win32::Widen(lines);
    if (!WinHttpAddRequestHeaders(request.get(), wide.c_str(), static_cast<DWORD>(wide.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD)) {
      return Fail(what + ": " + Reason(GetLastError(), 0));
    }
  }

  void* body = transfer->body.empty() ? WINHTTP_NO_REQUEST_DATA : transfer->body.data();
  DWORD body_size = static_cast<DWORD>(transfer->body.size());
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size, body_size, context_value)) {
    return Fail(what + ": " + Reason(GetLastError(), 0));
  }

  bool cancelled = false, expired = false;
  {
    MutexLock lock(transfer->mu);
    while (!transfer->done) {
      if (ctx.Done()) {
        cancelled = true;
        break;
      }
      auto now = Context::Clock::now();
      if (now >= deadline) {
        expired = true;
        break;
      }
      transfer->cv.WaitFor(transfer->mu, std::min<Context::Clock::duration>(kPollInterval, deadline - now));
    }
  }
  // Ends whatever is still in flight; the callback keeps the state until WinHTTP has let go of it.
  {
    std::lock_guard use(transfer->use);
    transfer->closed = true;
  }
  request.reset();
  connect.reset();

  if (cancelled)
    return Fail(Error::Wrap(ctx.Err().value_or(Context::ErrCanceled()), what));
  if (expired)
    return timed_out();

  // The transfer has finished: its callback is done with everything but the handle's closing.
  DWORD code;
  bool headers_done;
  {
    MutexLock lock(transfer->mu);
    code = transfer->error;
    headers_done = transfer->headers_done;
  }
  if (IsTimeoutError(code) && limit != Limit::kNone)
    return timed_out();

  Response res;
  if (headers_done)
    ParseHeaders(transfer->raw_headers, res);
  std::string reason;
  if (code != 0) {
    reason = Reason(code, transfer->secure_flags);
  } else if (HasBody(req.method, res.status_code) && res.header.Has("Content-Length")) {
    // WinHTTP ends a body at a closed connection without complaint, even when fewer bytes came than promised.
    std::string length = res.header.Get("Content-Length");
    unsigned long long want = 0;
    auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), want);
    if (ec == std::errc() && transfer->received.size() < want) {
      reason = "transfer closed with " + std::to_string(want - transfer->received.size()) + " bytes remaining to read";
    }
  }
  if (!reason.empty()) {
    if (headers_done) {
      // The answer arrived but its body was cut short: callers report that as a failure to read, not to send.
      Error cut = Error::WithCause(res.status, ErrBodyRead());
      return Fail(Error::WithCause(what + ": " + reason, cut));
    }
    return Fail(what + ": " + reason);
  }
  res.body = std::move(transfer->received);
  return res;
}

}  // namespace base::http
