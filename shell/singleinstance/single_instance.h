// Single-instance lock: one running process per user and application identifier.
//
// The first process to take the lock keeps it for its whole life and listens for hand-overs. A later start with the
// same identifier sends its arguments and working directory to the first process, waits until that process has
// queued them, and ends with status 0 before it creates any window. The first process hands each record, on a task
// of its own, to the callback given to `Start` (the application's second-instance hook).
//
// Linux form: an exclusive `flock` on "<runtime dir>/frelo-app-<id>sim.lock" (released by the kernel when the
// process dies, so a crash never leaves a stale lock) and a local socket "<runtime dir>/frelo-app-<id>-siw.sock"
// that carries one JSON text per connection and is answered with "0" once the record is queued. Connections are
// received side by side, each with a deadline of a few seconds, so a peer that never sends holds up no hand-over.
// Thread-safe; `Setup` is meant for the main thread before any window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace frelo::singleinstance {

struct SecondInstanceData {
  std::vector<std::string> Args;
  std::string WorkingDirectory;
};
base::Status FromJson(const base::Json& j, SecondInstanceData& out);
base::Json ToJson(const SecondInstanceData& data);

// The names derived from the identifier.
struct Names {
  std::string base;         // "frelo-app-" + id
  std::string mutex_name;   // base + "sim"
  std::string class_name;   // base + "-sic"
  std::string window_name;  // base + "-siw"
};
Names NamesFor(const std::string& unique_id);

// The JSON text sent by a second start: {"Args":[...],"WorkingDirectory":"..."} with <, >, & escaped.
std::string EncodePayload(const SecondInstanceData& data);

enum class SetupResult {
  kFirstInstance,  // this process holds the lock and receives hand-overs
  kHandedOver,     // another process has this start's data: end with status 0
  kNormal,         // the lock could not be used: run as an ordinary process
};

class SingleInstance {
 public:
  // `runtime_dir` empty: $XDG_RUNTIME_DIR, else a private folder under the temporary folder.
  explicit SingleInstance(std::string unique_id, std::string runtime_dir = "");
  ~SingleInstance();

  // Takes the lock or hands `args` (without the program path) and the working directory to the first process.
  // Failures to read the working directory or encode the data are logged with `log` and give kNormal. So is a
  // hand-over that the first process does not acknowledge (within a few seconds): only an acknowledged one gives
  // kHandedOver.
  SetupResult Setup(const std::vector<std::string>& args, const std::function<void(const std::string&)>& log);

  // First instance only: starts the receiving and hand-over tasks; `on_launch` runs on the hand-over task for each
  // record, one at a time (a second hand-over waits while the first is being handled).
  void Start(std::function<void(const SecondInstanceData&)> on_launch);

  const std::string& lock_path() const { return lock_path_; }
  const std::string& socket_path() const { return socket_path_; }

 private:
  struct Shared;
  std::string lock_path_;
  std::string socket_path_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::shared_ptr<Shared> shared_;
};

}  // namespace frelo::singleinstance
