// The node library's heartbeat on libcurl. Each sender drives its transfer through a multi handle of its own, so
// that `Cancel` can wake the wait for the network at once.
#include <curl/curl.h>

#include <atomic>
#include <mutex>

#include "node/platform.h"

namespace velmonet {
namespace {

size_t DiscardBody(char*, size_t size, size_t count, void*) {
  return size * count;
}

class CurlSender : public HeartbeatSender {
 public:
  explicit CurlSender(CURLM* multi) : multi_(multi) {}
  ~CurlSender() override { curl_multi_cleanup(multi_); }
  CurlSender(const CurlSender&) = delete;
  CurlSender& operator=(const CurlSender&) = delete;

  bool Post(const std::string& url, const std::string& token, std::chrono::milliseconds timeout) override {
    if (cancelled_.load())
      return false;
    CURL* easy = curl_easy_init();
    if (easy == nullptr)
      return false;
    const std::string auth = "Authorization: Bearer " + token;
    curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
    headers = curl_slist_append(headers, "Content-Type:");  // an empty body has no type
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "velmonet");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, DiscardBody);

    bool ok = false;
    if (curl_multi_add_handle(multi_, easy) == CURLM_OK) {
      int active = 1;
      for (;;) {
        if (curl_multi_perform(multi_, &active) != CURLM_OK || active == 0)
          break;
        if (cancelled_.load())
          break;
        // Cancel wakes this wait at once.
        if (curl_multi_poll(multi_, nullptr, 0, 1000, nullptr) != CURLM_OK)
          break;
      }
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy && msg->data.result == CURLE_OK) {
          long status = 0;
          curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
          ok = status == 200;
        }
      }
      curl_multi_remove_handle(multi_, easy);
    }
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    return ok;
  }

  void Cancel() override {
    cancelled_.store(true);
    curl_multi_wakeup(multi_);
  }

 private:
  CURLM* const multi_;
  std::atomic<bool> cancelled_{false};
};

// A shared object may be unloaded (dlclose, or at process exit while other threads still run): the node's thread
// must end first.
__attribute__((destructor)) void StopBeforeUnload() {
  StopAtUnload();
}

}  // namespace

std::expected<std::unique_ptr<HeartbeatSender>, std::string> NewHeartbeatSender() {
  static std::once_flag once;
  static CURLcode init = CURLE_OK;
  std::call_once(once, [] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init != CURLE_OK)
    return std::unexpected(curl_easy_strerror(init));
  CURLM* multi = curl_multi_init();
  if (multi == nullptr)
    return std::unexpected("");
  return std::make_unique<CurlSender>(multi);
}

void KeepLoadedWhileNodesRun() {}

}  // namespace velmonet
