// The HTTP client on libcurl. Each request runs on a multi handle so that the loop can notice a cancelled context
// between short waits; idle handle pairs are kept so their open connections are reused.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/http/http.h"
#include "base/mutex.h"
#include "base/strings.h"

namespace base::http {
namespace {

// How long one wait for socket activity may last before the context is checked again.
constexpr long kPollMillis = 20;
// Idle handle pairs kept per client.
constexpr size_t kMaxIdle = 16;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Curl hands over each header line with its CR LF, so the line ending goes with the blanks at the end.
std::string_view Trim(std::string_view s) {
  return base::TrimAsciiRight(base::TrimAsciiLeft(s, base::kSpaceAndTab), " \t\r\n");
}

struct Transfer {
  Response response;
  // Header fields of the latest block, in the order received; folded continuation lines join the field before.
  std::vector<std::pair<std::string, std::string>> fields;
  // Whether redirects are followed, so that a redirect's header block is not the answer's.
  bool follow_redirects = false;
  // The answer's own header block has ended: a failure from here on is one of reading its body.
  bool headers_done = false;
};

bool IsFollowedRedirect(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

size_t OnHeader(char* data, size_t size, size_t nitems, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * nitems;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (1xx) answer or a redirect came before; only the last block counts.
    t->fields.clear();
    t->headers_done = false;
    std::string_view rest = Trim(line);
    size_t sp = rest.find(' ');
    rest = sp == std::string_view::npos ? std::string_view() : Trim(rest.substr(sp + 1));
    int code = 0;
    std::from_chars(rest.data(), rest.data() + std::min<size_t>(3, rest.size()), code);
    t->response.status_code = code;
    if (rest.size() <= 3) {
      std::string_view reason = StatusText(code);
      t->response.status = std::string(rest) + (reason.empty() ? "" : " " + std::string(reason));
    } else {
      t->response.status = std::string(rest);
    }
    return n;
  }
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    if (!t->fields.empty())
      t->fields.back().second += " " + std::string(Trim(line));
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    // The blank line ending the block. An interim answer or a redirect about to be followed is not the answer.
    int code = t->response.status_code;
    bool redirect = t->follow_redirects && IsFollowedRedirect(code) &&
                    std::any_of(t->fields.begin(), t->fields.end(),
                                [](const auto& f) { return CanonicalHeaderKey(f.first) == "Location"; });
    if (code >= 200 && !redirect)
      t->headers_done = true;
    return n;
  }
  t->fields.emplace_back(std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
  return n;
}

size_t OnBody(char* data, size_t size, size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->response.body.append(data, size * nmemb);
  return size * nmemb;
}

struct HandlePair {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
};

void Destroy(HandlePair h) {
  if (h.easy)
    curl_easy_cleanup(h.easy);
  if (h.multi)
    curl_multi_cleanup(h.multi);
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

struct Client::Pool {
  Mutex mu;
  std::vector<HandlePair> idle GUARDED_BY(mu);

  HandlePair Acquire() {
    {
      MutexLock lock(mu);
      if (!idle.empty()) {
        HandlePair h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return HandlePair{curl_multi_init(), curl_easy_init()};
  }
  void Release(HandlePair h) {
    {
      MutexLock lock(mu);
      if (idle.size() < kMaxIdle) {
        idle.push_back(h);
        return;
      }
    }
    Destroy(h);
  }
  ~Pool() {
    for (auto& h : idle)
      Destroy(h);
  }
};

Client::Client() : Client(Options{}) {}

Client::Client(Options options) : options_(std::move(options)), pool_(std::make_unique<Pool>()) {
  GlobalInit();
}

Client::~Client() = default;

Result<Response> Client::Do(const Context& ctx, const Request& req) {
  const std::string what = req.method + " \"" + req.url + "\"";
  // curl would put such a field on the wire as it stands, so a line break inside it would start a header of its own.
  if (auto st = CheckHeaderFields(req.header); !st)
    return Fail(Error::Wrap(st.error(), what));
  if (auto err = ctx.Err())
    return Fail(Error::Wrap(*err, what));

  // The nearer of the context's deadline and the client's own limit becomes curl's time-out.
  using std::chrono::milliseconds;
  enum class Limit { kNone, kContext, kClient } limit = Limit::kNone;
  milliseconds timeout{0};
  if (auto deadline = ctx.Deadline()) {
    timeout = std::max(milliseconds(1), std::chrono::duration_cast<milliseconds>(*deadline - Context::Clock::now()));
    limit = Limit::kContext;
  }
  if (options_.timeout.count() > 0 && (limit == Limit::kNone || options_.timeout < timeout)) {
    timeout = options_.timeout;
    limit = Limit::kClient;
  }

  HandlePair h = pool_->Acquire();
  if (!h.multi || !h.easy) {
    Destroy(h);
    return Fail(what + ": cannot create transfer handle");
  }
  CURL* easy = h.easy;
  curl_easy_reset(easy);

  Transfer transfer;
  transfer.follow_redirects = options_.max_redirects > 0;
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  if (options_.max_redirects > 0) {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(options_.max_redirects));
  }
  if (timeout.count() > 0)
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);

  if (req.method == "GET" && req.body.empty()) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (!req.body.empty() || req.method == "POST" || req.method == "PUT" || req.method == "PATCH") {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, req.body.data());
    }
  }

  // Only the headers the caller gave, plus a user agent: curl's own Content-Type for bodies and its
  // "Expect: 100-continue" are switched off.
  curl_slist* raw_list = nullptr;
  for (const auto& [key, values] : req.header.fields()) {
    for (const auto& v : values) {
      std::string line = v.empty() ? key + ";" : key + ": " + v;
      raw_list = curl_slist_append(raw_list, line.c_str());
    }
  }
  if (!req.header.Has("Content-Type"))
    raw_list = curl_slist_append(raw_list, "Content-Type:");
  if (!req.header.Has("Expect"))
    raw_list = curl_slist_append(raw_list, "Expect:");
  if (!req.header.Has("User-Agent") && !options_.default_user_agent.empty()) {
    raw_list = curl_slist_append(raw_list, ("User-Agent: " + options_.default_user_agent).c_str());
  }
  std::unique_ptr<curl_slist, SlistDeleter> headers(raw_list);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());

  curl_multi_add_handle(h.multi, easy);
  bool cancelled = false;
  CURLcode code = CURLE_OK;
  CURLMcode mcode = CURLM_OK;
  for (;;) {
    int running = 0;
    mcode = curl_multi_perform(h.multi, &running);
    if (mcode != CURLM_OK || running == 0)
      break;
    if (ctx.Done()) {
      cancelled = true;
      break;
    }
    mcode = curl_multi_poll(h.multi, nullptr, 0, kPollMillis, nullptr);
    if (mcode != CURLM_OK)
      break;
  }
  if (!cancelled && mcode == CURLM_OK) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(h.multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
        code = msg->data.result;
    }
  }
  if (transfer.response.status_code == 0) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status_code = static_cast<int>(status);
  }
  curl_multi_remove_handle(h.multi, easy);
  // Leave no pointers into this call's locals on a pooled handle.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  pool_->Release(h);

  if (cancelled)
    return Fail(Error::Wrap(ctx.Err().value_or(Context::ErrCanceled()), what));
  if (mcode != CURLM_OK)
    return Fail(what + ": " + curl_multi_strerror(mcode));
  if (code == CURLE_OPERATION_TIMEDOUT) {
    if (auto err = ctx.Err())
      return Fail(Error::Wrap(*err, what));
    if (limit == Limit::kContext)
      return Fail(Error::Wrap(Context::ErrDeadlineExceeded(), what));
    if (limit == Limit::kClient)
      return Fail(Error::Wrap(ErrClientTimeout(), what));
  }
  if (code != CURLE_OK) {
    std::string reason = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    if (transfer.headers_done) {
      // The answer arrived but its body was cut short (the connection closed before Content-Length bytes, a
      // broken chunk): callers report that as a failure to read, not to send.
      Error cut = Error::WithCause(transfer.response.status, ErrBodyRead());
      return Fail(Error::WithCause(what + ": " + reason, cut));
    }
    return Fail(what + ": " + reason);
  }
  for (auto& [key, value] : transfer.fields)
    transfer.response.header.Add(key, std::move(value));
  return std::move(transfer.response);
}

}  // namespace base::http
