// Test helpers of the update engine: archives built in memory (with libarchive's writer on Linux, with our own zip
// writer on Windows), a loopback release store on the HTTP test server, and a requester that fetches from it.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/selfupdate/selfupdate.h"
#include "app/selfupdate/testing/faulty_file_ops.h"
#include "base/files.h"
#include "base/http/testing/test_server.h"
#include "base/testing/subprocess.h"

namespace velmo::selfupdate::testing {

struct ArchiveEntry {
  enum class Kind { kFile, kDir, kSymlink, kHardlink };
  std::string name;
  std::string content;  // file data, or the link target
  Kind kind = Kind::kFile;
  int mode = 0644;
};

// A "zip", "tar.gz" or plain "tar" archive holding `entries` in order; empty when this build has no writer of
// `format` (Windows writes zip archives only).
bool CanWrite(const std::string& format);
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
  std::mutex mu_;
  std::map<std::string, std::pair<int, std::string>> routes_;
  std::vector<std::string> requests_;
  base::http::testing::TestServer server_;  // last: stopped before what its handler uses goes away
};

// Reads a whole file, failing the test when it cannot.
std::string Slurp(const std::string& path);
void WriteBytes(const std::string& path,
                const std::string& data,
                base::Permissions permissions = base::Permissions::kExecutable);
bool Exists(const std::string& path);
// Names in a folder, sorted.
std::vector<std::string> List(const std::string& dir);

#ifdef _WIN32
// Whether the file at `path` has the hidden attribute (a leading "." hides nothing on Windows).
bool HasHiddenAttribute(const std::string& path);
#endif

}  // namespace velmo::selfupdate::testing
