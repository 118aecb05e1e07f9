// The contract between the asset server and a host's web view: one `Request` per resource request the web view
// makes for the page's origin, answered through its `ResponseWriter`.
//
// Each host implements `Request` over its web view's request object (on Windows the resource-request event, on
// Linux the custom-scheme request) and creates it on the window's thread. The asset server then owns it and uses it
// from a task of its own; everything that touches the web view's objects must go back to the window's thread, which
// `BufferedResponseWriter` does in one step at `Finish` through the host's `Deliver` function.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "shell/assetserver/http.h"
#include "shell/logger/logger.h"

namespace frelo::assetserver::webview {

// A request body. Reads after `Close` fail with "io: read/write on closed pipe"; closing twice is harmless.
class Body {
 public:
  virtual ~Body() = default;
  virtual base::Result<std::size_t> Read(std::span<char> buf) = 0;  // 0: end of the body
  virtual base::Status Close() = 0;
  // Total length when known in advance.
  virtual std::optional<std::int64_t> Length() const { return std::nullopt; }
};

class ResponseWriter : public HttpResponseWriter {
 public:
  // Hands the response to the web view. Only the first call acts; a writer nobody wrote to answers 501.
  virtual base::Status Finish() = 0;
};

class Request {
 public:
  virtual ~Request() = default;
  virtual base::Result<std::string> URL() = 0;
  virtual base::Result<std::string> Method() = 0;
  // Canonical keys; "If-Modified-Since" and "If-None-Match" are left out so that files are always answered in full
  // (the web view would otherwise wait for ever on a 304). `RequestHeaders` builds such a map.
  virtual base::Result<assetserver::Header> Header() = 0;
  // The body, or nullptr when the request has none. Owned by the request.
  virtual base::Result<webview::Body*> Body() = 0;
  virtual ResponseWriter& Response() = 0;
  // Closes the body and finishes the response; failures are joined with line feeds.
  virtual base::Status Close() = 0;
};

// Header map of a web view request from its raw name/value pairs (see `Request::Header`).
assetserver::Header RequestHeaders(const std::vector<std::pair<std::string, std::string>>& raw);

// An in-memory body.
class StringBody : public Body {
 public:
  explicit StringBody(std::string data) : data_(std::move(data)) {}
  base::Result<std::size_t> Read(std::span<char> buf) override;
  base::Status Close() override;
  std::optional<std::int64_t> Length() const override { return static_cast<std::int64_t>(data_.size()); }

 private:
  std::string data_;
  std::size_t offset_ = 0;
  bool closed_ = false;
};

// A response writer that assembles the response in memory and gives it to the host in one piece at `Finish`.
// A 304 from any handler is turned into 500, because the web view never completes a request answered with 304.
class BufferedResponseWriter : public ResponseWriter {
 public:
  // Runs on the task that finishes the response; a host that must use its window's thread waits for it there.
  using Deliver = std::function<base::Status(int status, const assetserver::Header& header, std::string body)>;

  BufferedResponseWriter(Deliver deliver, std::shared_ptr<const logger::ShellLogger> logger)
      : deliver_(std::move(deliver)), logger_(std::move(logger)) {}

  assetserver::Header& GetHeader() override { return header_; }
  base::Result<std::size_t> Write(std::string_view data) override;
  void WriteHeader(int status) override;
  base::Status Finish() override;

 private:
  Deliver deliver_;
  std::shared_ptr<const logger::ShellLogger> logger_;
  assetserver::Header header_;
  bool header_written_ = false;
  int status_ = 0;
  std::string body_;
  bool finished_ = false;
};

// A request whose parts are all known when it arrives: the Linux host's scheme requests, and tests.
class SimpleRequest : public Request {
 public:
  SimpleRequest(std::string url,
                std::string method,
                std::vector<std::pair<std::string, std::string>> raw_headers,
                std::optional<std::string> body,
                BufferedResponseWriter::Deliver deliver,
                std::shared_ptr<const logger::ShellLogger> logger);

  base::Result<std::string> URL() override { return url_; }
  base::Result<std::string> Method() override { return method_; }
  base::Result<assetserver::Header> Header() override { return header_; }
  base::Result<webview::Body*> Body() override { return body_.get(); }
  ResponseWriter& Response() override { return writer_; }
  base::Status Close() override;

 private:
  std::string url_;
  std::string method_;
  assetserver::Header header_;
  std::unique_ptr<StringBody> body_;
  BufferedResponseWriter writer_;
};

// Joins the texts of the failed statuses with line feeds; Ok when none failed.
base::Status JoinErrors(std::initializer_list<base::Status> results);

}  // namespace frelo::assetserver::webview
