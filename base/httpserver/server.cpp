#include "base/httpserver/server.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "base/http/url.h"
#include "base/task.h"

namespace base::httpserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

const Error& ErrServerClosed() {
  static const Error err = Error::New("http: Server closed");
  return err;
}

std::string Request::QueryValue(const std::string& key) const {
  auto it = query.find(key);
  return it == query.end() ? "" : it->second;
}

struct Server::State {
  Options options;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  int port = 0;
  std::map<std::string, Handler> routes;

  std::mutex mu;
  std::condition_variable cv;
  bool shutting_down = false;
  // Connections and whether each is in the middle of a request.
  std::map<int, bool> connections;

  void SetTimeout(int fd, int option, std::chrono::milliseconds timeout) {
    struct timeval tv;
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
  }

  void Handle(const Request& req, Response& res) {
    auto it = routes.find(req.path);
    if (it == routes.end()) {
      res.status = 404;
      res.header.emplace("Content-Type", "text/plain; charset=utf-8");
      res.body = "404 page not found\n";
      return;
    }
    it->second(req, res);
  }

  void ServeConnection(std::shared_ptr<tcp::socket> socket) {
    int fd = socket->native_handle();
    beast::flat_buffer buffer;
    for (bool first = true;; first = false) {
      {
        std::lock_guard lock(mu);
        if (shutting_down)
          break;
        connections[fd] = false;  // idle: waiting for a request
      }
      // The first request must come within the read time-out, later ones within the idle time-out.
      SetTimeout(fd, SO_RCVTIMEO, first ? options.read_timeout : options.idle_timeout);
      bhttp::request_parser<bhttp::string_body> parser;
      parser.body_limit(1 << 20);
      beast::error_code ec;
      bhttp::read_header(*socket, buffer, parser, ec);
      if (ec)
        break;
      {
        std::lock_guard lock(mu);
        connections[fd] = true;
      }
      SetTimeout(fd, SO_RCVTIMEO, options.read_timeout);
      if (!parser.is_done())
        bhttp::read(*socket, buffer, parser, ec);
      if (ec)
        break;
      auto& message = parser.get();

      Request req;
      req.method = std::string(message.method_string());
      req.target = std::string(message.target());
      auto q = req.target.find('?');
      req.path = req.target.substr(0, q);
      if (q != std::string::npos) {
        http::Values values;
        (void)http::ParseQuery(std::string_view(req.target).substr(q + 1), values);
        for (const auto& [k, vs] : values.fields()) {
          for (const auto& v : vs)
            req.query.emplace(k, v);
        }
      }
      for (const auto& field : message)
        req.header.emplace(std::string(field.name_string()), std::string(field.value()));
      req.body = message.body();

      Response res;
      Handle(req, res);

      bool keep_alive;
      {
        std::lock_guard lock(mu);
        keep_alive = message.keep_alive() && !shutting_down;
      }
      bhttp::response<bhttp::string_body> out{static_cast<bhttp::status>(res.status), message.version()};
      for (const auto& [k, v] : res.header)
        out.insert(k, v);
      out.body() = std::move(res.body);
      out.keep_alive(keep_alive);
      out.prepare_payload();
      SetTimeout(fd, SO_SNDTIMEO, options.write_timeout);
      bhttp::write(*socket, out, ec);
      if (ec || !keep_alive)
        break;
    }
    beast::error_code ignored;
    socket->shutdown(tcp::socket::shutdown_both, ignored);
    {
      std::lock_guard lock(mu);
      connections.erase(fd);
    }
    cv.notify_all();
    socket->close(ignored);
  }
};

Result<std::shared_ptr<Server>> Server::Listen(const std::string& host, int port, Options options) {
  auto state = std::make_shared<State>();
  state->options = options;
  beast::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec)
    return Fail("listen tcp " + host + ":" + std::to_string(port) + ": " + ec.message());
  tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  state->acceptor.open(endpoint.protocol(), ec);
  if (!ec)
    state->acceptor.bind(endpoint, ec);
  if (!ec)
    state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    return Fail("listen tcp " + host + ":" + std::to_string(port) + ": " + ec.message());
  state->port = state->acceptor.local_endpoint().port();
  return std::shared_ptr<Server>(new Server(std::move(state)));
}

Server::~Server() {
  beast::error_code ignored;
  state_->acceptor.close(ignored);
}

int Server::port() const {
  return state_->port;
}

void Server::Route(const std::string& path, Handler handler) {
  state_->routes[path] = std::move(handler);
}

Status Server::Serve() {
  std::shared_ptr<State> state = state_;
  for (;;) {
    auto socket = std::make_shared<tcp::socket>(state->io);
    beast::error_code ec;
    state->acceptor.accept(*socket, ec);
    {
      std::lock_guard lock(state->mu);
      if (state->shutting_down) {
        beast::error_code ignored;
        state->acceptor.close(ignored);
        return Fail(ErrServerClosed());
      }
    }
    if (ec) {
      if (ec == asio::error::interrupted || ec == asio::error::connection_aborted)
        continue;
      return Fail("accept: " + ec.message());
    }
    Spawn([state, socket] { state->ServeConnection(socket); });
  }
}

Status Server::Shutdown(const Context& ctx) {
  std::shared_ptr<State> state = state_;
  {
    std::lock_guard lock(state->mu);
    state->shutting_down = true;
    // Close idle connections at once; requests in progress finish and their connections then close.
    for (const auto& [fd, busy] : state->connections) {
      if (!busy)
        ::shutdown(fd, SHUT_RDWR);
    }
  }
  // Wake the blocked accept and refuse new connections.
  ::shutdown(state->acceptor.native_handle(), SHUT_RDWR);
  std::unique_lock lock(state->mu);
  while (!state->connections.empty()) {
    if (ctx.Done())
      return Fail(*ctx.Err());
    state->cv.wait_for(lock, std::chrono::milliseconds(50));
  }
  return Ok();
}

}  // namespace base::httpserver
