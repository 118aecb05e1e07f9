// Test helper: runs a program to completion and collects its output.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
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
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A program running in the background whose standard output is read line by line. Killed (SIGKILL) by the
// destructor if still running.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  // The next line of standard output (without "\n"); false on end of output or when `timeout` passes.
  bool ReadLine(std::string* line, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Reads lines until one contains `text`; false on end of output or time-out.
  bool WaitForLine(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  void Signal(int sig);
  // Waits for the process to end; the exit status, or -1 when it ended by a signal or `timeout` passed.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  int pid_ = -1;
  int out_fd_ = -1;
  bool reaped_ = false;
  std::string buffer_;
};

// A running child of `parent` whose process name starts with `name_prefix`, other than `except`; 0 when there is
// none. Names are read from /proc and are at most 15 characters long.
int FindChildProcess(int parent, std::string_view name_prefix, int except = 0);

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
