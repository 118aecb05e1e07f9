// The node controller: the only code that calls the node library. It starts the node with the user's access token,
// reports the outcome in the application log and tells the page, with the shell event "connection:refresh_state",
// that the connection state may have changed.
//
// One controller is built at start-up and lives for the whole process. Every method may be called from any thread,
// several at once: the start-up task and any number of page calls may start the node together. The library is
// called without a lock because it accepts concurrent calls itself. `mu_` guards the shell context `ctx_`, which the
// start-up hook sets once while other tasks may already be reading it, and `startedWith_`, the token of the last
// successful start; no lock is held while the library is called or an event is emitted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/mutex.h"

namespace velmo::sdk {

// The node library's three functions as the controller calls them. `NodeLibrary()` holds the program's imports;
// tests hand in their own functions.
struct Library {
  // Null when the node runs afterwards; otherwise an error text that the caller releases with free().
  char* (*Start)(const char* token);
  uintptr_t (*Stop)();
  // Non-zero while the node runs.
  int32_t (*IsRunning)();
};
Library NodeLibrary();

// Where the controller reads the access token (the token store).
class Token {
 public:
  virtual ~Token() = default;
  virtual std::string GetToken() const = 0;
};

// Lets any object with `GetToken() const` (the token store) serve as the controller's token source.
template <typename Store>
std::shared_ptr<Token> TokenFrom(std::shared_ptr<Store> store) {
  class Adapter : public Token {
   public:
    explicit Adapter(std::shared_ptr<Store> s) : store_(std::move(s)) {}
    std::string GetToken() const override { return store_->GetToken(); }

   private:
    std::shared_ptr<Store> store_;
  };
  return std::make_shared<Adapter>(std::move(store));
}

// Sends a shell event without data in the given shell context.
using Emitter = std::function<void(const base::Context& ctx, const std::string& event)>;

inline constexpr char kRefreshStateEvent[] = "connection:refresh_state";

class sdk {
 public:
  sdk(std::shared_ptr<Token> token, Emitter emit, Library library = NodeLibrary());
  static std::shared_ptr<sdk> New(std::shared_ptr<Token> token, Emitter emit, Library library = NodeLibrary()) {
    return std::make_shared<sdk>(std::move(token), std::move(emit), library);
  }

  // Starts the node with the stored token unless it already runs. True when the node runs afterwards.
  bool StartSDK();
  // Stops the node; the page is told to look again.
  void StopSDK();
  // Asks the library whether the node runs, and logs the answer.
  bool IsSDKRunning();
  // After a sign-in: makes the node run with the stored token, as the start-up does for a token that is valid at
  // start. A node that does not run is started; one that runs with another token (an earlier user's) is stopped and
  // started again, so that its work is credited to the user now signed in; one that already runs with the stored
  // token is left alone. True when the node runs afterwards.
  bool RunWithStoredToken();

  void SetContext(base::Context ctx);
  // The shell context, or none before the start-up hook has set it.
  std::optional<base::Context> GetContext() const;

 private:
  // Emits "connection:refresh_state" once a shell context is known; does nothing before.
  void updateUI();

  const std::shared_ptr<Token> token_;
  const Emitter emit_;
  const Library library_;
  mutable base::Mutex mu_;
  std::optional<base::Context> ctx_ GUARDED_BY(mu_);
  std::string startedWith_ GUARDED_BY(mu_);  // the token the node was last started with
};

}  // namespace velmo::sdk
