// A file system for tests of the swap that fails or crashes at a chosen operation and records every operation.
// Apart from `base::testing::KillSelf` it needs nothing of the test framework, so that a probe program that runs
// the swap in place of the program can use it too.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/selfupdate/file_ops.h"
#include "base/testing/subprocess.h"

namespace velmo::selfupdate::testing {

// The real file system, except that the operation numbered `fail_at` (counting from 0) fails. Every call is
// recorded as "<op> <path>".
//
// `RenameAside` makes it set files aside as where files in use cannot keep their name (a rename instead of a
// link), so the swap's recovery can be tried with both. `CrashAt` ends the whole process at one operation
// instead, as a crash would (a write is cut in the middle first), for tests that run the swap in a child process.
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

}  // namespace velmo::selfupdate::testing
