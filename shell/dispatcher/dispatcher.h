// The message dispatcher: decodes the short texts the page sends and acts on them.
//
// The host hands every page message to `ProcessMessage` on a task of its own, so messages are processed
// concurrently and may finish in any order. The first character picks the kind: log ("L"), event ("E"), named
// call ("C"), numbered call ("c"), window ("W"), browser ("B"), drop ("D"), quit ("Q"), show ("S"), hide ("H").
// Calls run the bound method on the calling task and answer with a callback message; window, browser and event
// messages start one more task each and return at once. No lock is held while a method or the host runs.
// Malformed input of any kind yields an error text; it never crashes or hangs the process.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "shell/binding/binding.h"
#include "shell/events/events.h"
#include "shell/frontend/frontend.h"
#include "shell/logger/logger.h"
#include "shell/options/options.h"

namespace frelo::dispatcher {

// The answer to a page call (keys "result", "error", "callbackid"; both values always written, null when absent).
struct CallbackMessage {
  base::Json Result;
  base::Json Err;
  std::string CallbackID;
};
base::Json ToJson(const CallbackMessage& m);

// What `ProcessMessage` answers: `result` is empty, or "c" followed by a callback message, or (together with an
// error) a callback message without the "c".
struct Reply {
  std::string result;
  std::optional<base::Error> error;
};

// Starts work on a task of its own.
using Spawner = std::function<void(std::function<void()>)>;

class Dispatcher {
 public:
  // `logger`, `bindings` and `events` must outlive the dispatcher. `spawn` defaults to base::Spawn.
  Dispatcher(logger::ShellLogger* logger,
             binding::Bindings* bindings,
             events::Events* events,
             base::Context ctx,
             options::ErrorFormatter errfmt,
             Spawner spawn = nullptr);

  // `sender` is the host the message came from; it must live as long as the process (tasks started here use it).
  Reply ProcessMessage(std::string_view message, frontend::Frontend* sender);

 private:
  Reply Dispatch(std::string_view message, frontend::Frontend* sender);
  Reply ProcessLogMessage(std::string_view message);
  Reply ProcessEventMessage(std::string_view message, frontend::Frontend* sender);
  Reply ProcessCallMessage(std::string_view message, frontend::Frontend* sender);
  Reply ProcessNumberedCallMessage(std::string_view message);
  Reply ProcessWindowMessage(std::string_view message, frontend::Frontend* sender);
  Reply ProcessBrowserMessage(std::string_view message, frontend::Frontend* sender);
  Reply ProcessDragAndDropMessage(std::string_view message);
  // The value and the error of a system call; a failed call may still have a value (a clipboard write answers
  // false with its error).
  binding::CallResult ProcessSystemCall(std::string_view name,
                                        const std::vector<base::Json>& args,
                                        frontend::Frontend* sender);
  base::Result<base::Json> SystemCallValue(std::string_view call,
                                           const std::vector<base::Json>& args,
                                           frontend::Frontend* sender);
  std::string Callback(const CallbackMessage& message);
  std::int64_t ToInt(std::string_view text);

  logger::ShellLogger* log_;
  binding::Bindings* bindings_;
  binding::DB* db_;
  events::Events* events_;
  base::Context ctx_;
  options::ErrorFormatter errfmt_;
  Spawner spawn_;
};

// The host's half of answering a call: logs an error reply at error level and an unexpected reply at info level,
// and answers the script that delivers the callback to the page ("window.frelo.Callback(<JSON string>);"), if any.
std::optional<std::string> ResultScript(const logger::ShellLogger& logger, const Reply& reply);

}  // namespace frelo::dispatcher
