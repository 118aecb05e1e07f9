// A loopback HTTP server for tests: binds 127.0.0.1 on a port the system picks and serves on a thread of its own.
//
//   base::http::testing::TestServer srv;
//   srv->Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
//   srv.Start();
//   ... srv.url() + "/x" ...
//
// Register handlers before `Start`; the destructor stops the server and waits for its thread.
#pragma once

#ifdef _WIN32
#include "base/http/testing/handler_server_windows.h"
#else
#include <httplib.h>
#endif

#include <atomic>
#include <string>
#include <thread>

namespace base::http::testing {

class TestServer {
 public:
  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  httplib::Server* operator->() { return &server_; }
  httplib::Server& server() { return server_; }

  // Binds and starts serving; returns once the server accepts connections.
  void Start();
  void Stop();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string url() const;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// A loopback server that answers every connection with the same bytes, whatever was asked, and then closes it: for
// answers a well-behaved server never sends, such as a body shorter than its Content-Length. It reads each request
// (headers and a Content-Length body) before answering, so the client always gets to read the answer.
class RawServer {
 public:
  explicit RawServer(std::string answer);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string url() const;
  // Requests read so far.
  int requests() const { return requests_.load(); }

 private:
  std::string answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::atomic<bool> stopping_{false};  // ends the accepting loop where it polls instead of blocking
  std::thread thread_;
};

}  // namespace base::http::testing
