// The HTTP client seam.
//
// A `Request` is method, URL, headers and a body held in memory; `Do` sends it and returns the whole `Response`
// (status code, status text as the server sent it, headers, body). Every transfer is bound to a `Context`: when the
// context is cancelled or its deadline passes, the transfer ends with the context's error as the cause. A client
// may also carry an overall time limit of its own. TLS certificates and host names are always verified.
//
// Transport failures come back as errors whose text names the request and the reason
// (`GET "http://host/x": context deadline exceeded`), so callers can wrap them with their own context. Any status
// code is a response, not an error. A header name or value holding CR, LF or NUL is refused before anything is sent
// (`CheckHeaderFields`).
//
// A `Client` is safe for concurrent use from any thread; it keeps idle connections for reuse between requests.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/http/header.h"

namespace base::http {

struct Request {
  std::string method = "GET";
  std::string url;
  http::Header header;
  std::string body;
};

struct Response {
  int status_code = 0;
  std::string status;  // "200 OK": the code and the reason phrase as received
  http::Header header;
  std::string body;
};

// Returned (as the cause) when a client's own time limit ends a request.
const Error& ErrClientTimeout();  // "client time limit exceeded"

// Found (with `Is`) in the error of a request whose status line and headers arrived but whose body could not be
// read to its end: the connection closed early or the body's framing was broken. Callers that tell a failure to
// read an answer apart from a failure to get one test for it. The error's text is still the request and the
// transport's reason. A context or time limit that ends the body keeps its own cause instead.
const Error& ErrBodyRead();  // "response body cut short"
// The status ("503 Service Unavailable") and status code of the answer whose body could not be read, when `err`
// carries `ErrBodyRead`; the empty text and 0 otherwise.
std::string BodyReadStatus(const Error& err);
int BodyReadStatusCode(const Error& err);

// Anything that can send one request and return its response.
class Doer {
 public:
  virtual ~Doer() = default;
  [[nodiscard]] virtual Result<Response> Do(const Context& ctx, const Request& req) = 0;
};

class Client : public Doer {
 public:
  struct Options {
    // Overall time limit of one request, from connecting to the end of the body; zero means none (only the
    // context bounds the request).
    std::chrono::milliseconds timeout{0};
    // Redirects followed before giving up (http and https only). Zero follows none.
    int max_redirects = 10;
    // Sent as User-Agent when the request sets none.
    std::string default_user_agent = "velmo-http-client/1.1";
  };

  Client();
  explicit Client(Options options);
  ~Client() override;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  [[nodiscard]] Result<Response> Do(const Context& ctx, const Request& req) override;

  const Options& options() const { return options_; }

 private:
  struct Pool;
  Options options_;
  std::unique_ptr<Pool> pool_;
};

// A process-wide client with default options, shared by callers that have no settings of their own.
Client& DefaultClient();

}  // namespace base::http
