// The Windows form of the loopback test servers: the handler server on Boost.Beast that `TestServer`
// (test_server.cpp) serves with, and `RawServer` on Winsock.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <winsock2.h>

#include <cctype>
#include <chrono>
#include <limits>
#include <stdexcept>

#include "base/http/testing/test_server.h"
#include "base/http/url.h"
#include "base/mutex.h"

namespace base::http::testing {

namespace handler {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

namespace {

template <class Map>
std::string Nth(const Map& map, const std::string& key, size_t id) {
  auto [first, last] = map.equal_range(key);
  for (; first != last; ++first, --id) {
    if (id == 0)
      return first->second;
  }
  return {};
}

// Adds the fields of a query or form text to `params`; text that does not parse adds nothing.
void AddParams(std::string_view text, Params& params) {
  Values fields;
  if (!ParseQuery(text, fields))
    return;
  for (const auto& [key, values] : fields.fields()) {
    for (const auto& v : values)
      params.emplace(key, v);
  }
}

}  // namespace

std::string Request::get_header_value(const std::string& key, size_t id) const {
  return Nth(headers, key, id);
}

std::string Request::get_param_value(const std::string& key, size_t id) const {
  return Nth(params, key, id);
}

void Response::set_content(const std::string& content, const std::string& content_type) {
  body = content;
  headers.erase("Content-Type");
  headers.emplace("Content-Type", content_type);
}

void Response::set_redirect(const std::string& url, int code) {
  headers.erase("Location");
  headers.emplace("Location", url);
  status = code;
}

struct Server::Impl {
  Server* server;
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  Mutex mu;
  bool stopping GUARDED_BY(mu) = false;
  std::vector<std::shared_ptr<tcp::socket>> open GUARDED_BY(mu);
  std::vector<std::thread> threads GUARDED_BY(mu);

  void Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec)
        return;
      MutexLock lock(mu);
      if (stopping)
        return;
      auto conn = std::make_shared<tcp::socket>(std::move(socket));
      open.push_back(conn);
      threads.emplace_back([this, conn] { Serve(*conn); });
      Accept();
    });
  }

  void Serve(tcp::socket& conn) {
    beast::error_code ec;
    conn.set_option(tcp::no_delay(true), ec);
    // A connection waits ten seconds for its next request, as long as the Linux server library waits for a
    // request to arrive. A shorter idle time-out races the client: on a loaded machine its next request on a
    // kept-alive connection can come more than a second after the last, and once the server has closed the
    // connection that request fails with a reset. Stopping the server ends a blocked receive at once (below); the
    // time-out bounds only a receive that starts just after that.
    DWORD idle_ms = 10000;
    setsockopt(conn.native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&idle_ms), sizeof idle_ms);
    beast::flat_buffer buffer;
    for (;;) {
      beast::http::request_parser<beast::http::string_body> parser;
      parser.body_limit(std::numeric_limits<std::uint64_t>::max());
      beast::http::read(conn, buffer, parser, ec);
      if (ec)
        break;
      const auto& in = parser.get();
      Request req;
      req.method = std::string(in.method_string());
      std::string_view target = in.target();
      req.target = std::string(target);
      size_t q = target.find('?');
      req.path = std::string(target.substr(0, q));
      if (q != std::string_view::npos)
        AddParams(target.substr(q + 1), req.params);
      for (const auto& field : in)
        req.headers.emplace(std::string(field.name_string()), std::string(field.value()));
      req.body = in.body();
      // A form body's fields join the query's, as the Linux server library has them.
      if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded"))
        AddParams(req.body, req.params);

      Response res;
      server->Dispatch(req, res);
      beast::http::response<beast::http::string_body> out;
      out.version(11);
      out.result(static_cast<unsigned>(res.status));
      for (const auto& [key, value] : res.headers)
        out.insert(key, value);
      out.body() = std::move(res.body);
      out.keep_alive(in.keep_alive());
      out.prepare_payload();
      beast::http::write(conn, out, ec);
      if (ec || !out.keep_alive())
        break;
    }
    conn.shutdown(tcp::socket::shutdown_both, ec);
    conn.close(ec);
  }
};

Server::Server() : impl_(std::make_unique<Impl>()) {
  impl_->server = this;
}

Server::~Server() {
  stop();
}

Server& Server::Route(std::string method, const std::string& pattern, Handler handler) {
  routes_.push_back(Route_{std::move(method), std::regex(pattern), std::move(handler)});
  return *this;
}

void Server::Dispatch(const Request& req, Response& res) const {
  for (const auto& route : routes_) {
    if (route.method == req.method && std::regex_match(req.path, route.pattern)) {
      route.handler(req, res);
      if (res.status == -1)
        res.status = 200;
      return;
    }
  }
  res.status = 404;
}

int Server::bind_to_any_port(const std::string& host) {
  beast::error_code ec;
  tcp::endpoint at(asio::ip::make_address(host, ec), 0);
  if (ec)
    return -1;
  impl_->acceptor.open(at.protocol(), ec);
  if (!ec)
    impl_->acceptor.bind(at, ec);
  if (!ec)
    impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    return -1;
  return impl_->acceptor.local_endpoint().port();
}

bool Server::listen_after_bind() {
  if (!impl_->acceptor.is_open())
    return false;
  impl_->Accept();
  running_ = true;
  impl_->ioc.run();
  running_ = false;
  return true;
}

void Server::stop() {
  std::vector<std::thread> threads;
  {
    MutexLock lock(impl_->mu);
    impl_->stopping = true;
    for (auto& conn : impl_->open) {
      beast::error_code ec;
      conn->shutdown(tcp::socket::shutdown_both, ec);
      // Wine does not end a blocked receive at a shutdown; cancelling it does.
      CancelIoEx(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(conn->native_handle())), nullptr);
    }
    threads.swap(impl_->threads);
  }
  asio::post(impl_->ioc, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
  });
  impl_->ioc.stop();
  for (auto& t : threads)
    t.join();
}

}  // namespace handler

namespace {

// How long the accepting thread waits for a connection before it looks whether the server is ending.
constexpr long kAcceptPollMicros = 20000;

// Reads one request: the header block and as many body bytes as its Content-Length names.
void ReadRequest(SOCKET conn) {
  std::string data;
  char buf[4096];
  size_t header_end = std::string::npos;
  size_t want = 0;
  for (;;) {
    if (header_end != std::string::npos && data.size() >= header_end + 4 + want)
      return;
    int n = ::recv(conn, buf, sizeof buf, 0);
    if (n <= 0)
      return;
    data.append(buf, static_cast<size_t>(n));
    if (header_end == std::string::npos && (header_end = data.find("\r\n\r\n")) != std::string::npos) {
      std::string head = data.substr(0, header_end);
      for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (size_t at = head.find("\r\ncontent-length:"); at != std::string::npos)
        want = std::stoul(head.substr(at + 17));
    }
  }
}

}  // namespace

// `listener_` holds the SOCKET: Windows keeps kernel handles within 32 bits, so it fits the int.
RawServer::RawServer(std::string answer) : answer_(std::move(answer)) {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  if (listener == INVALID_SOCKET || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("raw test server: cannot bind a loopback port");
  }
  listener_ = static_cast<int>(listener);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this, listener] {
    while (!stopping_.load()) {
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(listener, &ready);
      timeval wait{0, kAcceptPollMicros};
      if (::select(0, &ready, nullptr, nullptr, &wait) <= 0)
        continue;
      SOCKET conn = ::accept(listener, nullptr, nullptr);
      if (conn == INVALID_SOCKET)
        continue;
      ReadRequest(conn);
      ++requests_;
      for (std::string_view rest = answer_; !rest.empty();) {
        int n = ::send(conn, rest.data(), static_cast<int>(rest.size()), 0);
        if (n <= 0)
          break;
        rest.remove_prefix(static_cast<size_t>(n));
      }
      ::shutdown(conn, SD_SEND);
      ::closesocket(conn);
    }
  });
}

RawServer::~RawServer() {
  stopping_ = true;
  thread_.join();
  ::closesocket(static_cast<SOCKET>(listener_));
  WSACleanup();
}

std::string RawServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

}  // namespace base::http::testing
