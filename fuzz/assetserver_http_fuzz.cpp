// The asset server's handling of a web view request: routing, the index page, conditional requests, byte ranges
// (single and multipart) and HTTP dates.
//
// Input: a request as text, "<METHOD> <URL>" on the first line, then "Name: value" header lines up to an empty line,
// then the body (none when empty). It is answered twice: by an asset server over a small file tree through the web
// view path (which, like the host, drops If-None-Match and If-Modified-Since), and by ServeContent directly with
// every header, over a known text.
//
// Properties: every answer has a status the web view understands; a body agrees with its Content-Length; a single
// byte range answers exactly the bytes its Content-Range names; an HTTP date that parses prints as a date that parses
// to the same time.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "shell/assetserver/assetserver.h"
#include "shell/assetserver/fs.h"
#include "shell/assetserver/http.h"
#include "shell/assetserver/serve_content.h"
#include "shell/assetserver/webview.h"
#include "shell/logger/logger.h"

namespace {

namespace as = frelo::assetserver;
using frelo::logger::LogLevel;
using frelo::logger::ShellLogger;

constexpr std::string_view kIndex =
    "<!DOCTYPE html><html><head><title>t</title></head><body><div id=\"app\"></div>"
    "<script src=\"/main.js\"></script></body></html>";
constexpr std::string_view kScript = "console.log('main');\n";
constexpr std::string_view kText = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_0123456789\n";
constexpr std::int64_t kModTime = 1765800000;  // 2025-12-15 12:00:00 UTC

std::span<const unsigned char> Bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

class DiscardingLogger : public frelo::logger::Logger {
 public:
  void Print(const std::string&) override {}
  void Trace(const std::string&) override {}
  void Debug(const std::string&) override {}
  void Info(const std::string&) override {}
  void Warning(const std::string&) override {}
  void Error(const std::string&) override {}
  void Fatal(const std::string&) override {}
};

std::shared_ptr<ShellLogger> Logger() {
  static auto logger = std::make_shared<ShellLogger>(std::make_shared<DiscardingLogger>(), LogLevel::kTrace);
  return logger;
}

const as::AssetServer& Server() {
  static const std::vector<as::EmbeddedEntry> entries = {
      {"assets", {}, 0, true},
      {"assets/text.txt", Bytes(kText), kModTime, false},
      {"index.html", Bytes(kIndex), kModTime, false},
      {"main.js", Bytes(kScript), kModTime, false},
  };
  static const std::shared_ptr<as::AssetServer> server =
      as::AssetServer::NewAssetServer("", as::Options{std::make_shared<as::EmbeddedFS>(entries), nullptr, nullptr},
                                      Logger(), as::RuntimeAssets{"/* ipc */", "/* runtime */"})
          .value();
  return *server;
}

struct Request {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

Request ReadRequest(std::string_view text) {
  Request r;
  auto next_line = [&text]() {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    return line;
  };
  std::string_view first = next_line();
  auto space = first.find(' ');
  r.method = std::string(first.substr(0, space));
  r.url = space == std::string_view::npos ? std::string() : std::string(first.substr(space + 1));
  for (std::string_view line = next_line(); !line.empty(); line = next_line()) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
      continue;
    r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(TrimSpace(line.substr(colon + 1))));
  }
  if (!text.empty())
    r.body = std::string(text);
  return r;
}

struct Answer {
  int status = 0;
  as::Header header;
  std::string body;
};

class MemoryWriter : public as::HttpResponseWriter {
 public:
  as::Header& GetHeader() override { return answer.header; }
  base::Result<std::size_t> Write(std::string_view data) override {
    if (answer.status == 0)
      answer.status = 200;
    answer.body.append(data);
    return data.size();
  }
  void WriteHeader(int status) override {
    if (answer.status == 0)
      answer.status = status;
  }
  Answer answer;
};

std::optional<std::uint64_t> ReadNumber(std::string_view s) {
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size())
    return std::nullopt;
  return n;
}

// Checks what holds for every answer; `content` is the served text when the caller knows it.
void CheckAnswer(const Answer& a, std::string_view method, std::optional<std::string_view> content) {
  FUZZ_CHECK(a.status >= 100 && a.status <= 599, "status " + std::to_string(a.status));
  if (method != "GET")
    return;
  if (a.header.Has("Content-Length")) {
    auto length = ReadNumber(a.header.Get("Content-Length"));
    FUZZ_CHECK(length.has_value(), "Content-Length " + a.header.Get("Content-Length"));
    FUZZ_CHECK(*length == a.body.size(),
               "Content-Length " + a.header.Get("Content-Length") + ", body of " + std::to_string(a.body.size()));
  }
  if (a.status != 206 || a.header.Get("Content-Type").starts_with("multipart/"))
    return;
  // "bytes <first>-<last>/<size>"
  const std::string range = a.header.Get("Content-Range");
  FUZZ_CHECK(range.starts_with("bytes "), "Content-Range " + range);
  auto dash = range.find('-');
  auto slash = range.find('/');
  FUZZ_CHECK(dash != std::string::npos && slash != std::string::npos && dash < slash, "Content-Range " + range);
  auto first = ReadNumber(std::string_view(range).substr(6, dash - 6));
  auto last = ReadNumber(std::string_view(range).substr(dash + 1, slash - dash - 1));
  auto total = ReadNumber(std::string_view(range).substr(slash + 1));
  FUZZ_CHECK(first && last && total && *first <= *last && *last < *total, "Content-Range " + range);
  FUZZ_CHECK(a.body.size() == *last - *first + 1,
             "Content-Range " + range + ", body of " + std::to_string(a.body.size()));
  if (content) {
    FUZZ_CHECK(*total == content->size(), "Content-Range " + range);
    FUZZ_CHECK(a.body == content->substr(*first, *last - *first + 1), "wrong bytes for " + range);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Request request = ReadRequest(velmo::fuzz::AsText(data, size));

  // The web view path.
  Answer delivered;
  bool was_delivered = false;
  as::webview::SimpleRequest web_request(
      request.url, request.method, request.headers, request.body,
      [&](int status, const as::Header& header, std::string body) {
        delivered = Answer{status, header, std::move(body)};
        was_delivered = true;
        return base::Ok();
      },
      Logger());
  Server().ProcessWebViewRequest(web_request);
  FUZZ_CHECK(was_delivered, "the request was never answered");
  CheckAnswer(delivered, request.method, std::nullopt);

  // ServeContent with every header, over a known text.
  as::HttpRequest direct;
  direct.method = request.method;
  if (auto url = base::http::ParseUrl(request.url))
    direct.url = *url;
  direct.request_uri = direct.url.RequestUri();
  for (const auto& [key, value] : request.headers)
    direct.header.Add(key, value);
  if (request.body)
    direct.body = *request.body;
  MemoryWriter writer;
  as::ServeContent(writer, direct, "text.txt", std::chrono::system_clock::time_point(std::chrono::seconds(kModTime)),
                   kText);
  if (writer.answer.status == 0)
    writer.answer.status = 200;
  CheckAnswer(writer.answer, request.method, kText);

  // Dates, as the conditional headers carry them.
  for (const auto& [key, value] : request.headers) {
    auto time = as::ParseHttpTime(value);
    if (!time)
      continue;
    const std::string printed = as::FormatHttpTime(*time);
    auto again = as::ParseHttpTime(printed);
    FUZZ_CHECK(again.has_value() && *again == *time, "date changes when printed: " + value + " -> " + printed);
  }
  return 0;
}
