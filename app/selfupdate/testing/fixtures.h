// Test helpers of the update engine: archives built in memory with libarchive's writer, a loopback release store
// on cpp-httplib, and a requester that fetches from it.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/selfupdate/selfupdate.h"

namespace httplib {
class Server;
}

namespace velmo::selfupdate::testing {

struct ArchiveEntry {
  enum class Kind { kFile, kDir, kSymlink, kHardlink };
  std::string name;
  std::string content;  // file data, or the link target
  Kind kind = Kind::kFile;
  int mode = 0644;
};

// A "zip", "tar.gz" or plain "tar" archive holding `entries` in order.
std::string MakeArchive(const std::string& format, const std::vector<ArchiveEntry>& entries);
std::string Gzip(const std::string& data);

// A release store on 127.0.0.1 with a port chosen by the system. Paths map to (status, body); every request's
// path is recorded.
class LoopbackStore {
 public:
  LoopbackStore();
  ~LoopbackStore();

  void Put(const std::string& path, std::string body, int status = 200);
  std::vector<std::string> Requests();
  // "http://127.0.0.1:<port>/desktopapp/"
  std::string BaseURL() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::map<std::string, std::pair<int, std::string>> routes_;
  std::vector<std::string> requests_;
};

// Fetches http://127.0.0.1:<port>/... addresses with a plain GET; any status but 200 is an error.
class LoopbackRequester final : public Requester {
 public:
  base::Result<std::unique_ptr<ReadCloser>> Fetch(const std::string& url) override;
};

// Reads a whole file, failing the test when it cannot.
std::string Slurp(const std::string& path);
void WriteBytes(const std::string& path, const std::string& data, int mode = 0755);
bool Exists(const std::string& path);
// Names in a folder, sorted.
std::vector<std::string> List(const std::string& dir);

}  // namespace velmo::selfupdate::testing
