// Test helpers: programs and copies of this process run as children, temporary folders, file permissions. The
// header is the same on every platform; subprocess_posix.cpp implements it with fork, exec and /proc, and
// subprocess_windows.cpp with CreateProcessW, named pipes and a Toolhelp snapshot. The few helpers that only a
// POSIX system can offer (a forked copy, resource limits, a FIFO) are declared for POSIX systems alone, so that a
// test using them fails to build for Windows instead of failing there at run time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
// process still running after `timeout` is killed and reported as timed out. argv[0] is a path, never looked up in
// $PATH. On Windows the arguments are joined into one command line quoted so that CommandLineToArgvW (and the C
// run-time) splits it back into the same arguments; environment names are compared without regard to case there.
// A killed process reports exit_code -1 and term_signal 9 on both systems; any other end on Windows is an exit
// status, as Windows has no signals. A program that cannot be started exits with 127 on POSIX systems (its exec
// failed in the child) and gives exit_code -1 with the reason in `err` on Windows.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A program running in the background whose standard output is read line by line; its standard error is this
// process's. Killed (SIGKILL, TerminateProcess) by the destructor if still running. On Windows a program that
// cannot be started leaves pid() at -1 and no output.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  // Whether the process still exists (it may have ended without being waited for).
  bool Exists() const;
  // The next line of standard output (without "\n", and on Windows without the "\r" before it); false on end of
  // output or when `timeout` passes.
  bool ReadLine(std::string* line, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Reads lines until one contains `text`; false on end of output or time-out.
  bool WaitForLine(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Sends `sig`. Windows has no signals, so there SIGINT becomes a Ctrl+Break event for the child, which runs in
  // a console process group of its own (Ctrl+C cannot be sent to one group alone): the C run-time turns it into
  // SIGBREAK, and a console control handler sees CTRL_BREAK_EVENT. The event travels through the console the two
  // processes share; without one (a test program run without a terminal under wine) it cannot be sent, and the
  // child is ended as Kill does. Every other signal, SIGTERM included, ends the child at once as Kill does: a
  // console program has no termination request that a test could send it.
  void Signal(int sig);
  // Ends the process at once, as a crash would.
  void Kill();
  // Waits for the process to end; the exit status, or -1 when it ended by a signal or `timeout` passed.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  int pid_ = -1;
  bool reaped_ = false;
  std::string buffer_;
#ifdef _WIN32
  // The process handle and the read end of the output pipe with its pending read.
  struct Handles;
  std::unique_ptr<Handles> handles_;
#else
  int out_fd_ = -1;
#endif
};

// A running child of `parent` whose process name starts with `name_prefix`, other than `except`; 0 when there is
// none. On Linux names are read from /proc and are at most 15 characters long; on Windows the name is the
// executable's file name with its extension ("velmo.exe").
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

// The path of the executable program `name` in a folder of $PATH; "" when there is none. On Windows a name
// without an extension is tried with each extension of %PATHEXT% (".exe" and the like), as the command
// interpreter does.
std::string FindProgram(std::string_view name);

// The permission bits of `path` (0644), following symbolic links; 0 when it cannot be looked at. A Windows file
// has no owner, group and other bits, only a read-only attribute: there the result is 0444 for a read-only file
// and 0666 otherwise, with 0111 added for a folder. A test of POSIX bits (0600) stays out of the Windows build.
unsigned PermissionBits(const std::string& path);

// Ends this process at once, as a crash or a power cut would: nothing is flushed and no handler runs. On Windows
// the process ends through TerminateProcess with exit status 137, the status a shell shows for SIGKILL.
[[noreturn]] void KillSelf();

// The peak resident memory of this process so far, in KiB (on Windows, the peak working set).
long PeakMemoryKiB();

// This process's identifier, as FindChildProcess and the system's tools give it.
int CurrentProcessId();

// Whether this process runs as the superuser, for whom file permissions do not hold; always false on Windows.
bool RunningAsSuperuser();

#ifndef _WIN32
// Creates a named pipe (FIFO) at `path`; false when it cannot. Windows has no named pipe in the file system.
bool MakeFifo(const std::string& path);

// How a copy of this process that ran a function ended.
struct ForkedResult {
  bool finished = false;  // it ran to its end within the bound
  bool killed = false;    // it ended by KillSelf
  std::string out;        // what the function returned
};

// Runs `fn` in a copy of this process (so whatever `fn` does to the process, its limits or its end, stays there)
// and returns what it returned. A copy still running after `timeout` is killed and reported as not finished. The
// copy is a fork, which Windows does not have: its callers (crashes mid-swap, resource limits) share the parent's
// temporary folders and state with the copy, which a new run of the test program could not, so they run on POSIX
// systems only.
ForkedResult RunForked(const std::function<std::string()>& fn,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Limits for the calling process, for use inside RunForked: the largest file it may write (a write past it is cut
// short and fails instead of ending the process), and the address space it may take. POSIX only, like RunForked;
// Windows has no limit on the size of the files a process writes.
void LimitFileSize(uint64_t bytes);
void LimitAddressSpace(uint64_t bytes);
#endif

}  // namespace base::testing
