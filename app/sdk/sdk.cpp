#include "app/sdk/sdk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/task.h"

namespace velmo::sdk {
namespace {

// A zero-terminated copy in the C heap, as the library's interface wants it.
char* CString(const std::string& text) {
  char* p = static_cast<char*>(std::malloc(text.size() + 1));
  if (p == nullptr) {
    std::fputs("runtime: C malloc failed\n", stderr);
    base::Exit(2);
  }
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return p;
}

}  // namespace

sdk::sdk(std::shared_ptr<Token> token, Emitter emit, Library library)
    : token_(std::move(token)), emit_(std::move(emit)), library_(library) {}

bool sdk::StartSDK() {
  base::log::Info().Msg("StartSDK called - beginning");
  if (library_.IsRunning() != 0) {
    base::log::Info().Msg("StartSDK: SDK already running, returning true");
    updateUI();
    return true;
  }

  base::log::Info().Msg("StartSDK: calling C.Start()");
  const std::string current = token_->GetToken();
  char* token = CString(current);
  char* response = library_.Start(token);
  // The library copies what it keeps, so the token text can go at once.
  std::free(token);
  base::log::Info().Msg("StartSDK: C.Start() returned");

  if (response != nullptr) {
    base::log::Error().Str("response", response).Msg("starting sdk failed");
    updateUI();
    std::free(response);
    return false;
  }
  {
    base::MutexLock lock(mu_);
    startedWith_ = current;
  }
  base::log::Info().Msg("StartSDK: C.Start() succeeded, returning true");
  updateUI();
  return true;
}

void sdk::StopSDK() {
  (void)library_.Stop();
  updateUI();
}

bool sdk::IsSDKRunning() {
  const int32_t running = library_.IsRunning();
  base::log::Info().Int("C.IsRunning()", running).Msg("SDK running check");
  return running != 0;
}

bool sdk::RunWithStoredToken() {
  const std::string current = token_->GetToken();
  if (library_.IsRunning() != 0) {
    {
      base::MutexLock lock(mu_);
      if (startedWith_ == current) {
        base::log::Debug().Msg("node already runs with the stored token");
        return true;
      }
    }
    base::log::Info().Msg("token changed, restarting the node");
    StopSDK();
  } else {
    // Without this start the page of a user who has just signed in would find the node stopped and report a lost
    // connection until its reconnection had been confirmed.
    base::log::Debug().Msg("node not running, starting it with the stored token");
  }
  return StartSDK();
}

void sdk::SetContext(base::Context ctx) {
  base::MutexLock lock(mu_);
  ctx_ = std::move(ctx);
}

std::optional<base::Context> sdk::GetContext() const {
  base::MutexLock lock(mu_);
  return ctx_;
}

void sdk::updateUI() {
  std::optional<base::Context> ctx = GetContext();
  if (ctx && emit_)
    emit_(*ctx, kRefreshStateEvent);
}

}  // namespace velmo::sdk
