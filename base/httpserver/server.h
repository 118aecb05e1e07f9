// A small HTTP/1.1 server for loopback listeners (the sign-in callback).
//
// It listens on one address, routes exact paths (any method) to handlers and answers every other path with 404.
// Each connection is served on a task of its own with read, write and idle time-outs. `Shutdown` stops accepting,
// closes idle connections, lets requests in progress finish, and waits for them (bounded by its context); `Serve`
// then returns ErrServerClosed. Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace base::httpserver {

struct Request {
  std::string method;
  std::string target;  // path and query as received
  std::string path;
  std::multimap<std::string, std::string> query;  // decoded
  std::multimap<std::string, std::string> header;
  std::string body;
  // The first value of a query key, or the empty text.
  std::string QueryValue(const std::string& key) const;
};

struct Response {
  int status = 200;
  std::multimap<std::string, std::string> header;
  std::string body;
};

using Handler = std::function<void(const Request&, Response&)>;

struct Options {
  std::chrono::milliseconds read_timeout{20000};
  std::chrono::milliseconds write_timeout{20000};
  std::chrono::milliseconds idle_timeout{20000};
};

// "http: Server closed": what Serve returns after Shutdown.
const Error& ErrServerClosed();

class Server {
 public:
  // Binds `host`:`port` (port 0: chosen by the system) and starts listening; serving starts with Serve.
  [[nodiscard]] static Result<std::shared_ptr<Server>> Listen(const std::string& host, int port, Options options);
  ~Server();

  int port() const;
  // Exact path, any method. Set routes before Serve.
  void Route(const std::string& path, Handler handler);
  // Accepts connections until Shutdown (returns ErrServerClosed) or a failure of the listener.
  Status Serve();
  // Graceful stop; fails with the context's error when it ends before the open requests have finished.
  Status Shutdown(const Context& ctx);

  struct State;

 private:
  explicit Server(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace base::httpserver
