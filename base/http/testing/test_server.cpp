#include "base/http/testing/test_server.h"

#include <chrono>
#include <stdexcept>

namespace base::http::testing {

TestServer::TestServer() {
#ifndef _WIN32
  // The Windows build's handler server keeps its own fixed time-outs.
  server_.set_read_timeout(10, 0);
  server_.set_write_timeout(10, 0);
  server_.set_keep_alive_timeout(1);
  // Headers and body go out in separate writes; without this a reused connection waits for delayed ACKs.
  server_.set_tcp_nodelay(true);
#endif
}

TestServer::~TestServer() {
  Stop();
}

void TestServer::Start() {
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0)
    throw std::runtime_error("test server: cannot bind a loopback port");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only works once the accept loop runs, so wait for it (connections already queue on the bound socket).
  for (int i = 0; i < 10000 && !server_.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TestServer::Stop() {
  if (!thread_.joinable())
    return;
  server_.stop();
  thread_.join();
}

std::string TestServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

}  // namespace base::http::testing
