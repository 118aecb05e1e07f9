// Test helper: runs the built velmo-devstack program as a child process.
//
// By default it asks for system-chosen ports and reads them from the ports file, so tests can run in parallel.
// `Ports::kDefault` runs it on the fixed default ports instead; such tests must carry the CTest property
// RESOURCE_LOCK "devstack-ports". The destructor stops the program (SIGTERM, then SIGKILL if it lingers).
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace velmo::devstack::testing {

class DevstackProcess {
 public:
  enum class Ports { kSystemChosen, kDefault };

  explicit DevstackProcess(std::vector<std::string> extra_args = {}, Ports ports = Ports::kSystemChosen);
  ~DevstackProcess();
  DevstackProcess(const DevstackProcess&) = delete;
  DevstackProcess& operator=(const DevstackProcess&) = delete;

  // Whether the program started and every server listens; `error()` says why not.
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  // "identity", "account", "webapp", "release", "node" or "admin".
  int port(const std::string& service) const;
  std::string url(const std::string& service) const;
  // Stops the program now (the destructor does nothing more afterwards).
  void Stop();
  // What the program wrote to standard output and standard error so far.
  std::string Output() const;

  static const char* Path();

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
  std::string error_;
  std::string dir_;
  std::map<std::string, int> ports_;
};

}  // namespace velmo::devstack::testing
