// Test helper: runs a program to completion and collects its output.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace base::testing {

struct ProcessResult {
  int exit_code = -1;   // the exit status, or -1 when the process did not exit normally
  int term_signal = 0;  // the signal that ended it, if any
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs argv[0] with the given arguments; `env` entries are added to (or replace) the current environment. A
// process still running after `timeout` is killed and reported as timed out.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A fresh, empty temporary folder, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace base::testing
