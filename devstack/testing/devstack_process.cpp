/*
 * Forks and executes the devstack binary with its output redirected to a log in a fresh temporary
 * folder, then blocks the constructor until the child is ready, exits or 30 seconds pass. Failures
 * don't throw: they leave ok_ false and a reason in error_. The destructor stops the child before
 * deleting the folder, after which Output() has no log to read.
 */
#include "devstack/testing/devstack_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/json.h"

namespace velmo::devstack::testing {
namespace {

using namespace std::chrono_literals;

// True means waitpid has reaped the child, so its pid must not be signalled again. A 0 (still
// running) or -1 (error) keeps the loop polling until the bound passes.
bool WaitExited(pid_t pid, std::chrono::milliseconds bound) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

}  // namespace

const char* DevstackProcess::Path() {
  return VELMO_DEVSTACK_PATH;
}

DevstackProcess::DevstackProcess(std::vector<std::string> extra_args, Ports ports) {
  char tmpl[] = "/tmp/velmo-devstack-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    error_ = "cannot make a temporary folder";
    return;
  }
  dir_ = tmpl;
  const std::string ports_file = dir_ + "/ports.json";
  const std::string log_file = dir_ + "/output.log";
  std::vector<std::string> argv = {Path(), "--ports-file", ports_file};
  if (ports == Ports::kSystemChosen) {
    argv.push_back("--port-base");
    argv.push_back("0");
  }
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());

  pid_ = ::fork();
  if (pid_ == 0) {
    int fd = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    std::vector<char*> args;
    for (auto& a : argv)
      args.push_back(a.data());
    // execv needs a null-terminated array. If it fails, _exit skips the exit handlers and stdio
    // buffers copied from the parent.
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (pid_ < 0) {
    error_ = "cannot fork";
    return;
  }
  auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is already reaped; clearing pid_ keeps Stop() from signalling a number the
      // system may have reused.
      pid_ = -1;
      error_ = "velmo-devstack ended early: " + Output();
      return;
    }
    // The ports file comes first, then the "ready" line.
    auto text = base::ReadFile(ports_file);
    if (text && Output().find("velmo-devstack ready\n") != std::string::npos) {
      auto j = base::JsonParse(*text);
      // Text that isn't a JSON object is read again on the next pass.
      if (j && j->is_object()) {
        for (auto it = j->begin(); it != j->end(); ++it)
          ports_[it.key()] = it.value().get<int>();
        ok_ = true;
        return;
      }
    }
    std::this_thread::sleep_for(10ms);
  }
  // pid_ stays set here, so the destructor still ends the slow child.
  error_ = "velmo-devstack did not start within 30 seconds: " + Output();
}

DevstackProcess::~DevstackProcess() {
  Stop();
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

void DevstackProcess::Stop() {
  if (pid_ <= 0)
    return;
  ::kill(pid_, SIGTERM);
  if (!WaitExited(pid_, 10s)) {
    ::kill(pid_, SIGKILL);
    WaitExited(pid_, 10s);
  }
  pid_ = -1;
}

int DevstackProcess::port(const std::string& service) const {
  auto it = ports_.find(service);
  // An unknown service, or a failed start, gives 0, and url() then ends in ":0".
  return it == ports_.end() ? 0 : it->second;
}

std::string DevstackProcess::url(const std::string& service) const {
  return "http://127.0.0.1:" + std::to_string(port(service));
}

std::string DevstackProcess::Output() const {
  auto text = base::ReadFile(dir_ + "/output.log");
  return text ? *text : std::string();
}

}  // namespace velmo::devstack::testing
