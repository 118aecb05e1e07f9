// The handler server behind `TestServer` in the Windows build, where the compiled HTTP server library of the Linux
// build does not exist. It offers the part of that library's server interface the tests use (handlers by method and
// path pattern, the request's method, target, path, query and form fields, headers and body, and a response's status,
// headers and content) under the same names, so that one test source serves both builds; it serves on Boost.Beast.
//
// Connections are served on threads of their own, each request by its handler in turn; a connection that stays idle
// for a second is closed, as the Linux server's keep-alive time-out of one second does.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace base::http::testing::handler {

// Header names compare without regard to case.
struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;
using Params = std::multimap<std::string, std::string>;

struct Request {
  std::string method;
  std::string target;  // as sent: the path and the query, still escaped
  std::string path;    // without the query
  Headers headers;
  Params params;  // the query's fields, unescaped
  std::string body;

  bool has_header(const std::string& key) const { return headers.contains(key); }
  std::string get_header_value(const std::string& key, size_t id = 0) const;
  size_t get_header_value_count(const std::string& key) const { return headers.count(key); }
  bool has_param(const std::string& key) const { return params.contains(key); }
  std::string get_param_value(const std::string& key, size_t id = 0) const;
};

struct Response {
  int status = -1;  // 200 unless the handler sets one
  Headers headers;
  std::string body;

  void set_header(const std::string& key, const std::string& value) { headers.emplace(key, value); }
  void set_content(const std::string& content, const std::string& content_type);
  void set_redirect(const std::string& url, int code = 302);
};

class Server {
 public:
  using Handler = std::function<void(const Request&, Response&)>;

  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // A handler for requests whose path matches `pattern` (a regular expression over the whole path).
  Server& Get(const std::string& pattern, Handler handler) { return Route("GET", pattern, std::move(handler)); }
  Server& Post(const std::string& pattern, Handler handler) { return Route("POST", pattern, std::move(handler)); }
  Server& Put(const std::string& pattern, Handler handler) { return Route("PUT", pattern, std::move(handler)); }
  Server& Delete(const std::string& pattern, Handler handler) { return Route("DELETE", pattern, std::move(handler)); }

  // Binds `host` (an IPv4 address) on a port the system picks; returns it, or -1.
  int bind_to_any_port(const std::string& host);
  // Accepts and serves until `stop`; returns false when nothing was bound.
  bool listen_after_bind();
  bool is_running() const { return running_.load(); }
  // Ends the accepting and every connection, and waits for their threads.
  void stop();

 private:
  struct Route_ {
    std::string method;
    std::regex pattern;
    Handler handler;
  };
  struct Impl;

  Server& Route(std::string method, const std::string& pattern, Handler handler);
  void Dispatch(const Request& req, Response& res) const;

  std::vector<Route_> routes_;
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> running_{false};
};

}  // namespace base::http::testing::handler

// The tests name the server library's namespace; in this build it is the handler server.
namespace httplib = base::http::testing::handler;
