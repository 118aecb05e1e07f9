// Test helper: a loopback server that plays the network's heartbeat address for the node library.
//
// It listens on 127.0.0.1 on a port the system chooses, records the Authorization header of every POST
// "/heartbeat" and answers with the status set by `SetStatus` (200 at first) or
// `SetStatusCycle`, at once or, between `Hold` and `Release`, later. Safe to use from any thread.
#pragma once

#ifdef _WIN32
#include "base/http/testing/handler_server_windows.h"
#else
#include <httplib.h>
#endif

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmonet::testing {

class HeartbeatServer {
 public:
  HeartbeatServer() {
    server_.Post("/heartbeat", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mu_);
      authorizations_.push_back(req.get_header_value("Authorization"));
      res.status = statuses_.empty() ? status_ : statuses_[(authorizations_.size() - 1) % statuses_.size()];
      cv_.notify_all();
      cv_.wait(lock, [this] { return !held_; });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only takes effect once the server runs.
    while (port_ > 0 && !server_.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~HeartbeatServer() {
    Release();
    server_.stop();
    thread_.join();
  }
  HeartbeatServer(const HeartbeatServer&) = delete;
  HeartbeatServer& operator=(const HeartbeatServer&) = delete;

  bool ok() const { return port_ > 0; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void SetStatus(int status) {
    std::lock_guard lock(mu_);
    status_ = status;
    statuses_.clear();
  }
  // Answers heartbeat number i (counted from the first) with statuses[i % size].
  void SetStatusCycle(std::vector<int> statuses) {
    std::lock_guard lock(mu_);
    statuses_ = std::move(statuses);
  }
  // Heartbeats that arrive from now on are recorded at once but answered only after `Release`, like a network
  // that takes its time.
  void Hold() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  void Release() {
    std::lock_guard lock(mu_);
    held_ = false;
    cv_.notify_all();
  }
  size_t count() {
    std::lock_guard lock(mu_);
    return authorizations_.size();
  }
  std::vector<std::string> authorizations() {
    std::lock_guard lock(mu_);
    return authorizations_;
  }
  // Waits until `n` heartbeats have arrived in all; false when `bound` passes first.
  bool WaitForCount(size_t n, std::chrono::seconds bound = std::chrono::seconds(60)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, bound, [&] { return authorizations_.size() >= n; });
  }

 private:
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> authorizations_;
  int status_ = 200;
  std::vector<int> statuses_;
  bool held_ = false;
};

// Polls `done` until it holds or `bound` passes; returns its last value.
template <typename Pred>
bool Eventually(Pred done, std::chrono::seconds bound = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace velmonet::testing
