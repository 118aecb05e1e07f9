// Single-instance lock: one running process per user and application identifier.
//
// The first process to take the lock keeps it for its whole life and listens for hand-overs. A later start with the
// same identifier sends its arguments and working directory to the first process, waits until that process has
// queued them, and ends with status 0 before it creates any window. The first process hands each record, on a task
// of its own, to the callback given to `Start` (the application's second-instance hook). Both forms carry the record
// as the JSON text of `EncodePayload`, and both keep a hand-over queue with room for one record: a hand-over that
// arrives while the hook is still busy waits until the task takes the next record.
//
// Linux form: an exclusive `flock` on "<runtime dir>/frelo-app-<id>sim.lock" (released by the kernel when the
// process dies, so a crash never leaves a stale lock) and a local socket "<runtime dir>/frelo-app-<id>-siw.sock"
// that carries one JSON text per connection and is answered with "0" once the record is queued. Connections are
// received side by side, each with a deadline of a few seconds, so a peer that never sends holds up no hand-over.
//
// Windows form: a named mutex "frelo-app-<id>sim" in the logon session (its handle stays open until the object is
// destroyed; the system closes it when the process dies) and a hidden message-only window of the class
// "frelo-app-<id>-sic" named "frelo-app-<id>-siw". A second start finds that window and sends it one WM_COPYDATA
// message with the identifier 1542 and the JSON text as UTF-16 with its terminating zero; SendMessageW returns once
// the window's procedure has queued the record (or dropped a text that is not a record). The procedure runs inside
// the message loop of the thread that called `Setup`, so that thread must run one (in the program, the host's
// loop); while the queue is full, it waits, and so does the sender, without a bound.
//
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
  // Linux: the folder of the lock file and the socket; empty: $XDG_RUNTIME_DIR, else a private folder under the
  // temporary folder. The Windows form's objects live in the logon session and ignore it.
  explicit SingleInstance(std::string unique_id, std::string runtime_dir = "");
  ~SingleInstance();

  // Takes the lock or hands `args` (without the program path) and the working directory to the first process.
  // Failures to read the working directory or encode the data are logged with `log` and give kNormal. Linux: so is a
  // hand-over that the first process does not acknowledge (within a few seconds): only an acknowledged one gives
  // kHandedOver. Windows: a lock held by a process whose window cannot be found gives kNormal without a log entry.
  SetupResult Setup(const std::vector<std::string>& args, const std::function<void(const std::string&)>& log);

  // First instance only: starts the hand-over task (the receiver is in place from `Setup`); `on_launch` runs on
  // that task for each record, one at a time (a second hand-over waits while the first is being handled).
  void Start(std::function<void(const SecondInstanceData&)> on_launch);

  // The Linux form's lock file and socket; empty on Windows.
  const std::string& lock_path() const { return lock_path_; }
  const std::string& socket_path() const { return socket_path_; }

 private:
  struct Shared;    // the hand-over queue, shared with the tasks (and on Windows the window)
  struct Platform;  // the lock's own objects: descriptors on Linux, the mutex and the window on Windows
  std::string lock_path_;
  std::string socket_path_;
  std::unique_ptr<Platform> platform_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace frelo::singleinstance
