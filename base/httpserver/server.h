// A small HTTP/1.1 server for loopback listeners (the sign-in callback).
//
// It listens on one address (or on both loopback addresses, see ListenLoopback), routes exact paths (any method) to
// handlers and answers every other path with 404. `Serve` runs all network input and output on its own thread with
// asynchronous operations, so the time-outs hold whatever a peer does: a request (headers and body together) must
// arrive within the read time-out, an answer must be taken within the write time-out, and a kept-alive connection
// waits for its next request no longer than the idle time-out. Handlers run on tasks of their own and may block.
// Connections beyond a small cap are closed at once: the only client meant to come is one browser.
//
// `Shutdown` stops accepting, closes idle connections, lets requests in progress finish and waits for them; when its
// context ends first it closes those connections too and fails with the context's error. `Serve` returns
// ErrServerClosed once the connections are gone. Every method may be called from any thread.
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
  // From the connection's start (or, on a kept-alive connection, from the first byte of the next request) to the
  // end of the request's body.
  std::chrono::milliseconds read_timeout{20000};
  // For the whole answer.
  std::chrono::milliseconds write_timeout{20000};
  // How long a kept-alive connection waits for its next request.
  std::chrono::milliseconds idle_timeout{20000};
  // Connections open at once; further ones are closed as soon as they are accepted.
  int max_connections = 16;
};

// "http: Server closed": what Serve returns after Shutdown.
const Error& ErrServerClosed();

class Server {
 public:
  // Binds `host`:`port` (port 0: chosen by the system) and starts listening; serving starts with Serve.
  [[nodiscard]] static Result<std::shared_ptr<Server>> Listen(const std::string& host, int port, Options options);
  // Listens on 127.0.0.1 and on ::1 with the same port, for a client that is sent to "localhost" and may reach
  // either. Holding both keeps another local program from taking the other address with our port and receiving
  // what was meant for us. With port 0 a port free on both is chosen (a few tries); a given port that is taken on
  // either address fails. Where the machine has no IPv6 loopback, 127.0.0.1 alone is used.
  [[nodiscard]] static Result<std::shared_ptr<Server>> ListenLoopback(int port, Options options);
  // Starts a shutdown without waiting for it.
  ~Server();

  int port() const;
  // Exact path, any method. Set routes before Serve.
  void Route(const std::string& path, Handler handler);
  // Accepts and serves connections until Shutdown (returns ErrServerClosed once the open connections are gone) or
  // a lasting failure of a listener. A shortage of descriptors or memory while accepting only pauses accepting.
  Status Serve();
  // Graceful stop. When `ctx` ends before the open requests have finished, their connections are closed as well
  // and the context's error is returned; a handler still running is not waited for.
  Status Shutdown(const Context& ctx);

  struct State;

 private:
  explicit Server(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace base::httpserver
