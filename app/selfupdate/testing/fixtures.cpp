#include "app/selfupdate/testing/fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/files.h"

namespace velmo::selfupdate::testing {

std::string MakeArchive(const std::string& format, const std::vector<ArchiveEntry>& entries) {
  archive* a = archive_write_new();
  if (format == "zip") {
    archive_write_set_format_zip(a);
  } else {
    if (format == "tar.gz")
      archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
  }
  // Room for every entry stored as it is, with headers and padding: compression never needs more.
  size_t room = 1 << 20;
  for (const ArchiveEntry& e : entries)
    room += e.content.size() + e.content.size() / 8 + 4096;
  std::vector<char> buf(room);
  size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(a, buf.data(), buf.size(), &used), ARCHIVE_OK);
  for (const ArchiveEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    switch (e.kind) {
      case ArchiveEntry::Kind::kFile:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case ArchiveEntry::Kind::kDir:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ArchiveEntry::Kind::kSymlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case ArchiveEntry::Kind::kHardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
    }
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
    if (e.kind == ArchiveEntry::Kind::kFile && !e.content.empty()) {
      EXPECT_EQ(archive_write_data(a, e.content.data(), e.content.size()), static_cast<la_ssize_t>(e.content.size()));
    }
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buf.data(), used);
}

std::string Gzip(const std::string& data) {
  z_stream zs = {};
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

LoopbackStore::LoopbackStore() : server_(std::make_unique<httplib::Server>()) {
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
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
  port_ = server_->bind_to_any_port("127.0.0.1");
  EXPECT_GT(port_, 0);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Stopping a server whose loop has not started yet has no effect; wait for the loop (bounded) so the destructor
  // can always end it.
  for (int i = 0; i < 10'000 && !server_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(server_->is_running());
}

LoopbackStore::~LoopbackStore() {
  server_->stop();
  thread_.join();
}

void LoopbackStore::Put(const std::string& path, std::string body, int status) {
  std::lock_guard lock(mu_);
  routes_[path] = {status, std::move(body)};
}

std::vector<std::string> LoopbackStore::Requests() {
  std::lock_guard lock(mu_);
  return requests_;
}

std::string LoopbackStore::BaseURL() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/desktopapp/";
}

std::string Slurp(const std::string& path) {
  auto data = base::ReadFile(path);
  EXPECT_TRUE(data.has_value()) << path;
  return data.value_or("");
}

void WriteBytes(const std::string& path, const std::string& data, base::Permissions permissions) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(base::WriteFileAtomic(path, data, permissions).has_value()) << path;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::vector<std::string> List(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace velmo::selfupdate::testing
