// Test helpers: programs and copies of this process run as children, temporary folders, file permissions. The
// header is the same on every platform; subprocess_posix.cpp implements it with fork, exec and /proc.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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
  // Whether the process still exists (it may have ended without being waited for).
  bool Exists() const;
  // The next line of standard output (without "\n"); false on end of output or when `timeout` passes.
  bool ReadLine(std::string* line, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Reads lines until one contains `text`; false on end of output or time-out.
  bool WaitForLine(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  void Signal(int sig);
  // Ends the process at once, as a crash would.
  void Kill();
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

// The path of the executable program `name` in a folder of $PATH; "" when there is none.
std::string FindProgram(std::string_view name);

// The permission bits of `path` (0644), following symbolic links; 0 when it cannot be looked at.
unsigned PermissionBits(const std::string& path);

// Creates a named pipe (FIFO) at `path`; false when it cannot.
bool MakeFifo(const std::string& path);

// Ends this process at once, as a crash or a power cut would: nothing is flushed and no handler runs.
[[noreturn]] void KillSelf();

// How a copy of this process that ran a function ended.
struct ForkedResult {
  bool finished = false;  // it ran to its end within the bound
  bool killed = false;    // it ended by KillSelf
  std::string out;        // what the function returned
};

// Runs `fn` in a copy of this process (so whatever `fn` does to the process, its limits or its end, stays there)
// and returns what it returned. A copy still running after `timeout` is killed and reported as not finished. The
// copy is a fork: a system without one runs such tests (crashes mid-swap, resource limits) through a program instead.
ForkedResult RunForked(const std::function<std::string()>& fn,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Limits for the calling process, for use inside RunForked: the largest file it may write (a write past it is cut
// short and fails instead of ending the process), and the address space it may take.
void LimitFileSize(uint64_t bytes);
void LimitAddressSpace(uint64_t bytes);

// The peak resident memory of this process so far, in KiB.
long PeakMemoryKiB();

}  // namespace base::testing
