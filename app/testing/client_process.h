// Test helper: the client program running as a separate process, as a user would start it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/testing/subprocess.h"

namespace velmo::testing {

// A copy of the built program and its node library in a temporary folder of their own, so that a self-update made
// by a test replaces the copy, never the build's program.
class ClientInstall {
 public:
  // `built_program` is the program in the build tree; its node library lies beside it.
  explicit ClientInstall(const std::string& built_program);
  const std::string& program() const { return program_; }
  const std::string& folder() const { return folder_.path(); }

 private:
  base::testing::TempDir folder_;
  std::string program_;
};

// The entries of the application log kept under the configuration folder `config_home`, oldest first; lines that
// are not JSON objects are skipped.
std::vector<base::Json> ReadClientLog(const std::string& config_home);

// The first entry with `message`, or null.
const base::Json* FindLogEntry(const std::vector<base::Json>& entries, const std::string& message);

// The client running with its own configuration folder (XDG_CONFIG_HOME) and, unless `env` names one, a runtime
// folder (XDG_RUNTIME_DIR) of its own inside it, on the display of the test.
class ClientProcess {
 public:
  ClientProcess(const std::string& program,
                const std::vector<std::string>& args,
                const std::string& config_home,
                const std::map<std::string, std::string>& env = {});

  // Waits until the log holds an entry with `message`; false when the program ends first or `timeout` passes.
  bool WaitForLog(const std::string& message, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Waits until the log holds `count` entries with `message`, the same way.
  bool WaitForLogCount(const std::string& message,
                       std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Waits until `done` holds, reading the program's output meanwhile; false when the program ends first or
  // `timeout` passes.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  int pid() const { return child_->pid(); }
  // The log so far.
  std::vector<base::Json> Log() const { return ReadClientLog(config_home_); }
  // Asks the program to end as a session manager would (SIGTERM), once its window's web view runs, and answers its
  // exit status, -1 when it did not exit normally in time.
  int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Everything the program wrote to its standard output so far.
  const std::string& output() const { return output_; }

 private:
  void Drain(std::chrono::milliseconds wait);
  // Whether the program has ended; reaps it and keeps its exit status.
  bool Ended();
  // Whether the program's web view has started its web process.
  bool HasWebProcess() const;

  std::string config_home_;
  std::unique_ptr<base::testing::ChildProcess> child_;
  std::string output_;
  std::optional<int> exit_status_;
};

}  // namespace velmo::testing
