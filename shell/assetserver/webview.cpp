/*
 * Implements an in-memory request and response for a web view. SimpleRequest filters its headers
 * once, at construction, and lends its body to the reader. The handler writes through
 * BufferedResponseWriter, which only collects status, headers and bytes. Closing the request
 * closes the body and then finishes the writer, which makes the single call to the host's deliver
 * function.
 */
#include "shell/assetserver/webview.h"

#include <charconv>
#include <cstring>

namespace frelo::assetserver::webview {

namespace {
constexpr std::int64_t kMaxReserve = 64 << 20;
}  // namespace

assetserver::Header RequestHeaders(const std::vector<std::pair<std::string, std::string>>& raw) {
  assetserver::Header h;
  for (const auto& [k, v] : raw)
    h.Add(k, v);
  // Removed after the loop, so a later pair cannot bring them back.
  h.Del("If-Modified-Since");
  h.Del("If-None-Match");
  return h;
}

base::Result<std::size_t> StringBody::Read(std::span<char> buf) {
  if (closed_)
    return base::Fail("io: read/write on closed pipe");
  // A 10-byte body read through a 4-byte buffer gives 4, 4, 2 and then 0. An empty buffer also
  // yields 0, which looks like the end of the body.
  std::size_t n = std::min(buf.size(), data_.size() - offset_);
  std::memcpy(buf.data(), data_.data() + offset_, n);
  offset_ += n;
  return n;
}

base::Status StringBody::Close() {
  closed_ = true;
  return base::Ok();
}

base::Status JoinErrors(std::initializer_list<base::Status> results) {
  std::string text;
  for (const auto& r : results) {
    if (r)
      continue;
    if (!text.empty())
      text += "\n";
    text += r.error().message();
  }
  if (text.empty())
    return base::Ok();
  return base::Fail(text);
}

base::Result<std::size_t> BufferedResponseWriter::Write(std::string_view data) {
  if (finished_)
    return base::Fail("response has been finished");
  if (!header_written_)
    WriteHeader(200);
  body_.append(data);
  return data.size();
}

void BufferedResponseWriter::WriteHeader(int status) {
  if (header_written_ || finished_)
    return;
  header_written_ = true;
  status_ = status;
  body_.clear();
  // Responses are handed over in one piece; when the length is announced, one allocation holds the body.
  std::int64_t length = 0;
  // Content-Length must be set before the first Write to have an effect here. It is only a hint:
  // text such as "12abc" stops the parse early and is ignored, and a body above the limit still
  // grows by appending.
  const std::string announced = header_.Get("Content-Length");
  auto [end, ec] = std::from_chars(announced.data(), announced.data() + announced.size(), length);
  if (ec == std::errc() && end == announced.data() + announced.size() && length > 0 && length <= kMaxReserve) {
    body_.reserve(static_cast<std::size_t>(length));
  }
}

base::Status BufferedResponseWriter::Finish() {
  if (finished_)
    return base::Ok();
  // Set before delivery, so a failed delivery is not retried by a second call.
  finished_ = true;
  if (!header_written_)
    status_ = 501;
  if (status_ == 304) {
    status_ = 500;
    if (logger_) {
      logger_->Error(
          "AssetServer returned 304 - StatusNotModified which are going to hang WebView2, changed code to 505 - "
          "StatusInternalServerError");
    }
  }
  return deliver_(status_, header_, std::move(body_));
}

SimpleRequest::SimpleRequest(std::string url,
                             std::string method,
                             std::vector<std::pair<std::string, std::string>> raw_headers,
                             std::optional<std::string> body,
                             BufferedResponseWriter::Deliver deliver,
                             std::shared_ptr<const logger::ShellLogger> logger)
    : url_(std::move(url)),
      method_(std::move(method)),
      header_(RequestHeaders(raw_headers)),
      body_(body ? std::make_unique<StringBody>(std::move(*body)) : nullptr),
      writer_(std::move(deliver), std::move(logger)) {}

base::Status SimpleRequest::Close() {
  // The body's status is kept rather than returned at once, so the response is finished even if
  // closing the body fails.
  base::Status body_closed = body_ ? body_->Close() : base::Ok();
  return JoinErrors({body_closed, writer_.Finish()});
}

}  // namespace frelo::assetserver::webview
