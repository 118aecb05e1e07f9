// A loopback HTTP server for tests: binds 127.0.0.1 on a port the system picks and serves on a thread of its own.
//
//   base::http::testing::TestServer srv;
//   srv->Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
//   srv.Start();
//   ... srv.url() + "/x" ...
//
// Register handlers before `Start`; the destructor stops the server and waits for its thread.
#pragma once

#include <httplib.h>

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

}  // namespace base::http::testing
