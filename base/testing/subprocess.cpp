/*
 * Starts programs with fork and execv, reads their output through pipes under a deadline, and
 * manages temporary directories. `RunProcess` takes one program from start to end, whereas
 * `ChildProcess` holds a running one, whose output `ReadLine` and `WaitForLine` consume. `reaped_`
 * ties the latter's methods together: once `Wait` has collected the child, the system may reuse
 * its pid, so no later call signals it or waits for it.
 */
#include "base/testing/subprocess.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace base::testing {

// Both pipes are drained in one poll loop, because a child blocks once a pipe's buffer is full;
// reading one stream to its end first could leave both processes waiting. Output read before a
// timeout stays in the result.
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
    for (const auto& [k, v] : env)
      ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the list by this null pointer. It returns only on failure, and
    // `_exit` then ends the child without running exit handlers or flushing stdio buffers copied
    // from the parent.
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
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0)
      continue;
    for (int i = 0; i < 2; ++i) {
      // The end of a stream can show up as POLLHUP without POLLIN, so that too must lead to a
      // read, which then returns 0.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the array keeps its shape and `i` still tells stdout
        // from stderr.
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
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    result.term_signal = WTERMSIG(status);
  return result;
}

// Only stdout is piped; the child's stderr stays the one it inherits.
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
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0)
    ::close(out_fd_);
}

// Reads arrive in chunks, so `buffer_` carries over what follows the first newline: a chunk "a\nb"
// gives "a" now, and "b" waits for its own newline. Lines already buffered are returned even after
// the stream has closed. Text that ends without a newline is never returned.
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
    // Each read gets only the time that remains, so a stream of other lines cannot stretch the
    // total. Lines passed over are consumed.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadLine(&line, left))
      return false;
    if (line.find(text) != std::string::npos)
      return true;
  }
}

void ChildProcess::Signal(int sig) {
  if (pid_ > 0 && !reaped_)
    ::kill(pid_, sig);
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0 || reaped_)
    return -1;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    // With WNOHANG this returns 0 while the child runs, so the loop checks at least once, even
    // with a zero timeout, and then every 10 ms.
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      // A child ended by a signal gives -1, the same as a timeout.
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
    // An entry without a readable stat file, such as a process that has just ended, fails the read
    // below and is skipped.
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line))
      continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read after the last ')'.
    size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size())
      continue;
    int pid = std::atoi(line.c_str());
    // In "12 (sh) S 7" the parent's pid, 7, starts four bytes after the ')'.
    int ppid = std::atoi(line.c_str() + close + 4);
    if (ppid == parent && pid != except &&
        std::string_view(line).substr(open + 1, close - open - 1).starts_with(name_prefix))
      return pid;
  }
  return 0;
}

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place, so the template must be a writable string.
  std::string tmpl = (std::filesystem::temp_directory_path() / "velmo-test-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  // The `ec` overload reports a failed removal there instead of throwing from the destructor.
  if (!path_.empty())
    std::filesystem::remove_all(path_, ec);
}

}  // namespace base::testing
