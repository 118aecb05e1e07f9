// Test helper: a loopback server that answers every GET and POST with the status, content type and body the test
// sets, and records the requests it received.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/http/testing/test_server.h"

namespace velmo::apiclients::testing {

class CannedServer {
 public:
  struct Answer {
    int status = 200;
    std::string content_type = "application/json";
    std::string body = "{}";
  };

  CannedServer() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      seen_.push_back(req);
      res.status = answer_.status;
      res.set_content(answer_.body, answer_.content_type.c_str());
    };
    srv_->Get(".*", handler);
    srv_->Post(".*", handler);
    srv_.Start();
  }
  void Set(Answer a) {
    std::lock_guard lock(mu_);
    answer_ = std::move(a);
  }
  std::vector<httplib::Request> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    seen_.clear();
  }
  std::string url() const { return srv_.url(); }

 private:
  base::http::testing::TestServer srv_;
  std::mutex mu_;
  Answer answer_;
  std::vector<httplib::Request> seen_;
};

// A base URL on which nothing listens (a port that was free a moment ago).
inline std::string ClosedUrl() {
  base::http::testing::TestServer srv;
  srv.Start();
  return srv.url();
}

}  // namespace velmo::apiclients::testing
