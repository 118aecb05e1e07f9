#include <curl/curl.h>

#include "app/selfupdate/selfupdate.h"

namespace velmo::selfupdate {
namespace {

struct Transfer {
  std::string body;
  std::string status;  // "404 Not Found", from the last status line received
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * n);
  return size * n;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 404 Not Found\r\n": keep what follows the protocol, without the line end. A redirect's answer is
    // replaced by the next one.
    size_t space = line.find(' ');
    std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n'))
      rest.remove_suffix(1);
    static_cast<Transfer*>(user)->status = std::string(rest);
  }
  return size * n;
}

}  // namespace

base::Result<std::unique_ptr<ReadCloser>> HTTPRequester::Fetch(const std::string& url) {
  static const CURLcode global_init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global_init != CURLE_OK)
    return base::Fail(std::string("http client: ") + curl_easy_strerror(global_init));
  CURL* curl = curl_easy_init();
  if (!curl)
    return base::Fail("http client: cannot create a transfer");
  Transfer t;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  CURLcode rc = curl_easy_perform(curl);
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK)
    return base::Fail("Get " + url + ": " + curl_easy_strerror(rc));
  if (code != 200)
    return base::Fail("bad http status from " + url + ": " + (t.status.empty() ? std::to_string(code) : t.status));
  return std::make_unique<StringReadCloser>(std::move(t.body));
}

}  // namespace velmo::selfupdate
