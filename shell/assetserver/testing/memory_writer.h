// A response writer that keeps the response in memory, for tests that call handlers or ServeContent directly.
//
// It behaves as the web view's writer does for a handler: the first status wins, and a write without a status
// sets 200. One test thread uses it at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/assetserver/http.h"

namespace frelo::assetserver::testing {

class MemoryWriter : public HttpResponseWriter {
 public:
  Header& GetHeader() override { return header_; }
  base::Result<std::size_t> Write(std::string_view data) override {
    if (status_ == 0)
      status_ = 200;
    body_.append(data);
    return data.size();
  }
  void WriteHeader(int status) override {
    if (status_ == 0)
      status_ = status;
  }
  int status() const { return status_; }
  const std::string& body() const { return body_; }

 private:
  Header header_;
  int status_ = 0;
  std::string body_;
};

}  // namespace frelo::assetserver::testing
