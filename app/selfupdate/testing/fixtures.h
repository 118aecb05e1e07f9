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

// The real file system, except that the operation numbered `fail_at` (counting from 0) fails. Every call is
// recorded as "<op> <path>".
//
// `RenameAside` makes it set files aside as where files in use cannot keep their name (a rename instead of a
// link), so the swap's recovery can be tried with both. `CrashAt` ends the whole process with SIGKILL at one
// operation instead (a write is cut in the middle first), for tests that run the swap in a child process.
class FaultyFileOps final : public FileOps {
 public:
  explicit FaultyFileOps(int fail_at = -1) : fail_at_(fail_at) {}

  base::Result<std::string> ReadFile(const std::string& path) override {
    TRY(Step("read", path));
    return RealFileOps().ReadFile(path);
  }
  base::Status WriteFile(const std::string& path, std::string_view data, FileMode mode) override {
    if (step_ == crash_at_)
      (void)RealFileOps().WriteFile(path, data.substr(0, data.size() / 2), mode);  // simulated
    TRY(Step("write", path));
    return RealFileOps().WriteFile(path, data, mode);
  }
  base::Status Rename(const std::string& from, const std::string& to) override {
    TRY(Step("rename", from + " -> " + to));
    return RealFileOps().Rename(from, to);
  }
  base::Status SetAside(const std::string& path, const std::string& aside) override {
    TRY(Step("aside", path + " -> " + aside));
    return rename_aside_ ? RealFileOps().Rename(path, aside) : RealFileOps().SetAside(path, aside);
  }
  base::Status SyncDir(const std::string& dir) override {
    TRY(Step("sync", dir));
    return RealFileOps().SyncDir(dir);
  }
  base::Status Remove(const std::string& path) override {
    TRY(Step("remove", path));
    return RealFileOps().Remove(path);
  }
  bool Exists(const std::string& path) override { return RealFileOps().Exists(path); }
  base::Result<FileMode> Mode(const std::string& path) override {
    TRY(Step("mode", path));
    return RealFileOps().Mode(path);
  }
  base::Status Chmod(const std::string& path, FileMode mode) override {
    TRY(Step("chmod", path));
    return RealFileOps().Chmod(path, mode);
  }
  base::Status Hide(const std::string& path) override {
    TRY(Step("hide", path));
    return RealFileOps().Hide(path);
  }

  int steps() const { return step_; }
  bool failed() const { return step_ > fail_at_ && fail_at_ >= 0; }
  const std::vector<std::string>& log() const { return log_; }
  void FailAlso(int step) { also_ = step; }
  void RenameAside() { rename_aside_ = true; }
  void CrashAt(int step) { crash_at_ = step; }
  // Fails the first step whose record starts with `prefix`.
  void FailFirst(std::string prefix) { prefix_ = std::move(prefix); }

 private:
  base::Status Step(const char* op, const std::string& what) {
    if (step_ == crash_at_)
      base::testing::KillSelf();
    const int n = step_++;
    log_.push_back(std::string(op) + " " + what);
    bool fail = n == fail_at_ || n == also_;
    if (!prefix_.empty() && log_.back().starts_with(prefix_)) {
      fail = true;
      prefix_.clear();
    }
    if (fail)
      return base::Fail(std::string("injected failure of ") + op);
    return base::Ok();
  }
  int fail_at_;
  int also_ = -1;
  int crash_at_ = -1;
  bool rename_aside_ = false;
  std::string prefix_;
  int step_ = 0;
  std::vector<std::string> log_;
};

// Reads a whole file, failing the test when it cannot.
std::string Slurp(const std::string& path);
void WriteBytes(const std::string& path,
                const std::string& data,
                base::Permissions permissions = base::Permissions::kExecutable);
bool Exists(const std::string& path);
// Names in a folder, sorted.
std::vector<std::string> List(const std::string& dir);

}  // namespace velmo::selfupdate::testing
