/*
 * Supports the update tests with gzip data, an HTTP store and file helpers. The store's handler
 * and the test's own calls share the routes and the request log under one mutex, so a test can add
 * routes while the server runs. The file helpers report failures through the test framework,
 * except for the existence check and the listing, which give a plain answer.
 */
#include "app/selfupdate/testing/fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/files.h"

namespace velmo::selfupdate::testing {

std::string Gzip(const std::string& data) {
  z_stream zs = {};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // format.
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // The output buffer is sized from zlib's bound, so one finishing call must consume all input and
  // end the stream.
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

LoopbackStore::LoopbackStore() {
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    // Recorded before the lookup, so requests answered with 404 appear in the log too.
    requests_.push_back(req.path);
    auto it = routes_.find(req.path);
    if (it == routes_.end()) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    res.status = it->second.first;
    res.set_content(it->second.second, "application/octet-stream");
  });
  // Started only after the handler is registered, so no request can arrive without one.
  server_.Start();
}

LoopbackStore::~LoopbackStore() = default;

void LoopbackStore::Put(const std::string& path, std::string body, int status) {
  std::lock_guard lock(mu_);
  routes_[path] = {status, std::move(body)};
}

std::vector<std::string> LoopbackStore::Requests() {
  std::lock_guard lock(mu_);
  return requests_;
}

std::string LoopbackStore::BaseURL() const {
  return server_.url() + "/desktopapp/";
}

std::string Slurp(const std::string& path) {
  auto data = base::ReadFile(path);
  EXPECT_TRUE(data.has_value()) << path;
  return data.value_or("");
}

void WriteBytes(const std::string& path, const std::string& data, base::Permissions permissions) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // A failed assertion returns from this helper only; the calling test goes on.
  ASSERT_TRUE(base::WriteFileAtomic(path, data, permissions).has_value()) << path;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // The link itself is examined, so a symbolic link whose target is gone still counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::vector<std::string> List(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // A folder that cannot be opened yields an empty list rather than an exception.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    out.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare against a fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace velmo::selfupdate::testing
