/*
 * Starts children with fork and reads what they write through pipes, setting one steady-clock
 * deadline per call against which the waits for output are measured. RunProcess and RunForked do
 * the whole job in one call: fork, drain the pipe, then collect the status with waitpid.
 * ChildProcess spreads these steps over its lifetime, with pid_, reaped_, out_fd_ and buffer_
 * carrying the state between calls; once Wait has set reaped_, no more signals are sent. The
 * parent closes its write ends right after forking, because a read reports end of output only when
 * no writer is left.
 */
#include "base/testing/subprocess.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace base::testing {

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env,
                         std::chrono::milliseconds timeout) {
  ProcessResult result;
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
    return result;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    // Runs after the fork, so it changes the environment of the child's copy alone; execv then
    // passes that on.
    for (const auto& [k, v] : env)
      ::setenv(k.c_str(), v.c_str(), 1);
    // The pointers borrow the strings in `argv`, which live until execv replaces the process
    // image; execv finds the end of the list by its null pointer.
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  while (open_fds > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Checked before poll, which takes a negative time as "wait forever". The cast drops
    // fractions, so 0.4 ms left counts as 0 and is a time-out.
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0)
      continue;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe with nothing left to read may report POLLHUP without POLLIN; unless that
      // leads to a read, the end would go unseen and the loop would spin.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the other pipe can still be waited for with the same
        // array.
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0)
      ::close(f.fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // After a time-out the status normally shows SIGKILL, leaving exit_code at -1; a child that
  // exited just before the kill still reports its own status.
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    result.term_signal = WTERMSIG(status);
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  int out_pipe[2];
  if (::pipe(out_pipe) != 0)
    return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out_pipe[1], 1);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    for (const auto& [k, v] : env)
      ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  out_fd_ = out_pipe[0];
}

ChildProcess::~ChildProcess() {
  // The wait after SIGKILL removes the zombie. A reaped child is skipped because the system may
  // have given its pid to another process.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0)
    ::close(out_fd_);
}

// Buffered text is searched before the deadline is checked, so a complete line is returned even
// with a zero time-out. With "one\ntw" in buffer_, the call gives "one" and keeps "tw" for the
// next read to complete.
bool ChildProcess::ReadLine(std::string* line, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      *line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    if (out_fd_ < 0)
      return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    struct pollfd pfd = {out_fd_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
      continue;
    char buf[4096];
    ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n <= 0) {
      ::close(out_fd_);
      // Marks the end of output for later calls too; lines already buffered can still be taken.
      out_fd_ = -1;
      continue;
    }
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

bool ChildProcess::WaitForLine(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  for (;;) {
    // Passes on only the time that remains, so many lines without `text` cannot extend the total
    // wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadLine(&line, left))
      return false;
    if (line.find(text) != std::string::npos)
      return true;
  }
}

bool ChildProcess::Exists() const {
  // Signal 0 delivers nothing and only checks the pid. An ended child stays a zombie and still
  // counts until Wait collects it.
  return pid_ > 0 && ::kill(pid_, 0) == 0;
}

void ChildProcess::Signal(int sig) {
  if (pid_ > 0 && !reaped_)
    ::kill(pid_, sig);
}

void ChildProcess::Kill() {
  Signal(SIGKILL);
}

// Polls every 10 ms because waitpid has no time-out; even a zero `timeout` gets one try. After a
// time-out Wait may be called again, but a collected status is not kept, so a later call gives -1.
int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0 || reaped_)
    return -1;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return -1;
    ::usleep(10'000);
  }
}

int FindChildProcess(int parent, std::string_view name_prefix, int except) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line))
      continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read after the last ')'.
    size_t open = line.find('('), close = line.rfind(')');
    // The parent's pid starts four characters after the last ')': in "42 (a b) S 7" that is index
    // 7, and the 7 stands at index 11. Entries of /proc without a readable stat line were skipped
    // above.
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size())
      continue;
    int pid = std::atoi(line.c_str());
    int ppid = std::atoi(line.c_str() + close + 4);
    if (ppid == parent && pid != except &&
        std::string_view(line).substr(open + 1, close - open - 1).starts_with(name_prefix))
      return pid;
  }
  return 0;
}

TempDir::TempDir() {
  // mkdtemp overwrites the X's in place, so it needs a writable string. On failure path_ stays
  // empty, which tells the destructor to remove nothing.
  std::string tmpl = (std::filesystem::temp_directory_path() / "velmo-test-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty())
    std::filesystem::remove_all(path_, ec);
}

std::string FindProgram(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin";
  // The first match wins. For "/a:/b", `start` goes 0, 3, 6 and stops past the size of 5.
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos)
      end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return "";
}

unsigned PermissionBits(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return 0;
  // Drops the file type and the set-id and sticky bits: 0100644 becomes 0644.
  return st.st_mode & 0777;
}

bool MakeFifo(const std::string& path) {
  return ::mkfifo(path.c_str(), 0600) == 0;
}

void KillSelf() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);  // not reached: SIGKILL cannot be caught
}

ForkedResult RunForked(const std::function<std::string()>& fn, std::chrono::milliseconds timeout) {
  ForkedResult result;
  int fds[2];
  if (::pipe(fds) != 0)
    return result;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return result;
  }
  if (pid == 0) {
    ::close(fds[0]);
    // The copy leaves through _exit, so exit handlers and buffered output inherited from the
    // parent do not run or appear twice.
    std::string out = fn();
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool ended = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    struct pollfd pfd = {fds[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
      break;
    char buf[512];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) {
      ended = n == 0;
      break;
    }
    result.out.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (!ended)
    ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Both results need `ended`: otherwise the SIGKILL sent above for a time-out would look like the
  // copy's own KillSelf.
  result.finished = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.killed = ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  return result;
}

void LimitFileSize(uint64_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  // Lowers the hard limit along with the soft one, so an unprivileged process cannot raise it
  // again.
  struct rlimit limit = {bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

void LimitAddressSpace(uint64_t bytes) {
  struct rlimit limit = {bytes, bytes};
  ::setrlimit(RLIMIT_AS, &limit);
}

long PeakMemoryKiB() {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux already counts ru_maxrss in KiB.
  return usage.ru_maxrss;
}

int CurrentProcessId() {
  return static_cast<int>(::getpid());
}

bool RunningAsSuperuser() {
  // The effective user decides file access, not the real one.
  return ::geteuid() == 0;
}

}  // namespace base::testing
