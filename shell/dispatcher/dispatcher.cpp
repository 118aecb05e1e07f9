/*
 * Turns the short texts a page sends into log lines, events, host operations and method calls, and
 * each outcome into a Reply. ProcessMessage wraps Dispatch, which picks a handler by the first
 * character; handlers cut the rest at fixed positions or decode it as JSON. Calls run to the end
 * before they answer, while window, browser and event work goes to spawn_, so those lambdas own
 * copies of what they need from the message. ResultScript later turns a Reply into the script for
 * the page, and relies on the leading "c" that marks a completed call.
 */
#include "shell/dispatcher/dispatcher.h"

#include <charconv>
#include <exception>
#include <limits>

#include "base/strings.h"
#include "base/task.h"
#include "shell/runtime/runtime.h"

namespace frelo::dispatcher {

namespace {

// A call name with this prefix goes to ProcessSystemCall and is not looked up among the bound
// methods.
constexpr std::string_view kSystemCallPrefix = ":frelo:";

// The page sends the key "callbackID" but is answered with "callbackid"; both spellings belong to
// the message format. The id itself is echoed unchanged.
struct CallMessage {
  std::string name;
  std::vector<base::Json> args;
  std::string callbackID;
};
// A call without "args" is accepted and has an empty list, but a value of the wrong type, such as
// {}, fails with an error naming the field.
base::Status FromJson(const base::Json& j, CallMessage& m) {
  TRY(base::JsonField(j, "name", m.name));
  TRY(base::JsonField(j, "args", m.args));
  TRY(base::JsonField(j, "callbackID", m.callbackID));
  return base::Ok();
}

// The id is a position in registration order, counted from 0, so it refers to another method once
// the set of bound names changes.
struct NumberedCallMessage {
  std::int64_t id = 0;
  std::vector<base::Json> args;
  std::string callbackID;
};
base::Status FromJson(const base::Json& j, NumberedCallMessage& m) {
  TRY(base::JsonField(j, "id", m.id));
  TRY(base::JsonField(j, "args", m.args));
  TRY(base::JsonField(j, "callbackID", m.callbackID));
  return base::Ok();
}

struct EventMessage {
  std::string name;
  std::vector<base::Json> data;
};
base::Status FromJson(const base::Json& j, EventMessage& m) {
  TRY(base::JsonField(j, "name", m.name));
  TRY(base::JsonField(j, "data", m.data));
  return base::Ok();
}

// The result stays empty, so ResultScript makes no script for such a reply and the page's callback
// is not run.
Reply Refuse(std::string text) {
  return {"", base::Error::New(std::move(text))};
}
Reply Refuse(const base::Error& err) {
  return {"", err};
}

// The text from position `pos` on; empty when the message is shorter.
std::string_view After(std::string_view message, std::size_t pos) {
  // substr throws when the position lies beyond the end, as with "Ws" and position 3, so short
  // messages get an empty view instead. The view points into the message and must not outlive it.
  return pos < message.size() ? message.substr(pos) : std::string_view();
}

// A whole decimal integer with an optional sign, within 64 bits.
std::optional<std::int64_t> ParseInt(std::string_view text) {
  // from_chars accepts a minus but not a plus, so one plus is dropped first: "+7" gives 7.
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  if (text.empty() || text.front() == '+')
    return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // from_chars stops at the first character that is no digit without reporting an error, so "12px"
  // would pass as 12 but for the check on end. ec covers text without digits and values beyond 64
  // bits.
  if (ec != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

}  // namespace

// Keys are written in the order they are put in, and the tests compare the resulting text exactly.
base::Json ToJson(const CallbackMessage& m) {
  base::Json j = base::Json::object();
  j["result"] = m.Result;
  j["error"] = m.Err;
  j["callbackid"] = m.CallbackID;
  return j;
}

// bindings is dereferenced here to reach its method table, so it must not be null. An empty spawn,
// such as the nullptr default, is replaced by base::Spawn, because calling an empty std::function
// throws.
Dispatcher::Dispatcher(logger::ShellLogger* logger,
                       binding::Bindings* bindings,
                       events::Events* events,
                       base::Context ctx,
                       options::ErrorFormatter errfmt,
                       Spawner spawn)
    : log_(logger),
      bindings_(bindings),
      db_(&bindings->db()),
      events_(events),
      ctx_(std::move(ctx)),
      errfmt_(std::move(errfmt)),
      spawn_(spawn ? std::move(spawn) : Spawner(base::Spawn)) {}

Reply Dispatcher::ProcessMessage(std::string_view message, frontend::Frontend* sender) {
  Reply reply;
  // The try covers what runs on this task, which includes bound methods and system calls. Work
  // that spawn_ moves to another task throws outside it.
  try {
    reply = Dispatch(message, sender);
  } catch (const std::exception& e) {
    // Whatever a handler throws becomes the message's error instead of ending the process.
    reply = Refuse(e.what());
  }
  // A bound method that ran and failed reports through the callback text and leaves reply.error
  // empty, so its failure is not logged here. Refused messages and argument errors are.
  if (reply.error)
    log_->Error("process message error: {} -> {}", message, reply.error->message());
  return reply;
}

Reply Dispatcher::Dispatch(std::string_view message, frontend::Frontend* sender) {
  // Must come first, since message[0] needs at least one character.
  if (message.empty())
    return Refuse("No message to process");
  switch (message[0]) {
    case 'L':
      return ProcessLogMessage(message);
    case 'E':
      return ProcessEventMessage(message, sender);
    case 'C':
      return ProcessCallMessage(message, sender);
    case 'c':
      return ProcessNumberedCallMessage(message);
    case 'W':
      return ProcessWindowMessage(message, sender);
    case 'B':
      return ProcessBrowserMessage(message, sender);
    case 'D':
      return ProcessDragAndDropMessage(message);
    case 'Q':
      // Quit, Show and Hide run on the calling task, unlike the window operations, so the reply
      // comes after the host has returned.
      sender->Quit();
      return {};
    case 'S':
      sender->Show();
      return {};
    case 'H':
      sender->Hide();
      return {};
    default:
      return Refuse("Unknown message from front end: " + std::string(message));
  }
}

Reply Dispatcher::ProcessLogMessage(std::string_view message) {
  // At least one character must follow the kind. That rules out empty log texts and also makes
  // message[2] valid for the level case below.
  if (message.size() <= 2)
    return Refuse("Invalid Log Message: " + std::string(message));
  std::string text(message.substr(2));
  switch (message[1]) {
    case 'T':
      log_->TraceText(text);
      return {};
    case 'D':
      log_->DebugText(text);
      return {};
    case 'I':
      log_->InfoText(text);
      return {};
    case 'W':
      log_->WarningText(text);
      return {};
    case 'E':
      log_->ErrorText(text);
      return {};
    case 'F':
      // FatalText ends the process and does not return, so control does not run on into the print
      // case.
      log_->FatalText(text);
    case 'P':
      log_->PrintText(text);
      return {};
    case 'S': {
      // The digits 1 to 5 map straight onto the enum values: "LS3" gives '3' - '0' = 3, which is
      // kInfo.
      char level = message[2];
      if (level < '1' || level > '5')
        return Refuse("Invalid Set Log Level Message: " + std::string(message));
      // The level is an atomic value, so this is safe while other tasks log.
      log_->SetLogLevel(static_cast<logger::LogLevel>(level - '0'));
      return {};
    }
    default:
      return Refuse("Invalid Log Message: " + std::string(message));
  }
}

Reply Dispatcher::ProcessEventMessage(std::string_view message, frontend::Frontend* sender) {
  if (message.size() <= 2)
    return Refuse("Invalid Event Message: " + std::string(message));
  switch (message[1]) {
    case 'E': {
      EventMessage event;
      // Decoded before the task starts, so that bad JSON can still be refused in this reply.
      base::Status st = base::JsonUnmarshal(message.substr(2), event);
      if (!st)
        return Refuse(st.error());
      // The event is moved into the lambda because the message view may be gone when the task
      // runs. sender is passed on so that Notify can leave out the page the event came from.
      spawn_([events = events_, sender, event = std::move(event)] { events->Notify(sender, event.name, event.data); });
      return {};
    }
    case 'X':
      // All text after "EX" is the event name, with no separator and no JSON around it.
      spawn_([events = events_, name = std::string(message.substr(2))] { events->Off(name); });
      return {};
    // Other event kinds are ignored without an error or a log line.
    default:
      return {};
  }
}

// Gives the text without the leading "c": callers add it for a call that was carried out and leave
// it off after an argument error.
std::string Dispatcher::Callback(const CallbackMessage& message) {
  std::string json;
  try {
    json = base::JsonMarshal(ToJson(message));
  } catch (const std::exception& e) {
    // Does not return, so json is filled whenever the trace line below is reached.
    log_->FatalText(e.what());
  }
  log_->Trace("json call result data: {}\n", json);
  return json;
}

// Has three kinds of answer. An unreadable message or unknown name gives an error and no callback;
// bad arguments give an error together with a callback that lacks the "c"; a call that was carried
// out gives "c" and a callback, with no reply error even when the method itself failed.
Reply Dispatcher::ProcessCallMessage(std::string_view message, frontend::Frontend* sender) {
  CallMessage call;
  base::Status st = base::JsonUnmarshal(message.substr(1), call);
  if (!st)
    return Refuse(st.error());

  // Both values start as null, so a void method still answers with all three keys.
  CallbackMessage callback{nullptr, nullptr, call.callbackID};
  std::optional<base::Error> failure;
  if (call.name.starts_with(kSystemCallPrefix)) {
    binding::CallResult result = ProcessSystemCall(call.name, call.args, sender);
    // The value is taken even when there is an error, because a failed clipboard write answers
    // false. For a bound method the value is taken only on success.
    callback.Result = std::move(result.result);
    failure = std::move(result.error);
  } else {
    const binding::BoundMethod* method = db_->GetMethod(call.name);
    if (method == nullptr)
      return Refuse("method '" + call.name + "' not registered");
    auto args = method->ParseArgs(call.args);
    if (!args) {
      // The same wrapped text goes to the page and to the log. errfmt_ is not applied to argument
      // errors.
      base::Error err = base::Error::Wrap(args.error(), "error parsing arguments");
      return {Callback({nullptr, err.message(), call.callbackID}), err};
    }
    binding::CallResult result = method->Call(*args);
    if (result.error) {
      failure = std::move(result.error);
    } else {
      callback.Result = std::move(result.result);
    }
  }
  // Without a formatter the error is the plain message string; with one it may be any JSON value.
  if (failure)
    callback.Err = errfmt_ ? errfmt_(*failure) : base::Json(failure->message());
  return {"c" + Callback(callback), std::nullopt};
}

// Follows the same path as a named call but looks the method up by number, has no system calls and
// writes errors as plain text without errfmt_.
Reply Dispatcher::ProcessNumberedCallMessage(std::string_view message) {
  NumberedCallMessage call;
  base::Status st = base::JsonUnmarshal(message.substr(1), call);
  if (!st)
    return Refuse(st.error());
  const binding::BoundMethod* method = db_->GetObfuscatedMethod(call.id);
  if (method == nullptr)
    return Refuse("method '" + std::to_string(call.id) + "' not registered");
  auto args = method->ParseArgs(call.args);
  if (!args) {
    base::Error err = base::Error::Wrap(args.error(), "error parsing arguments");
    return {Callback({nullptr, err.message(), call.callbackID}), err};
  }
  binding::CallResult result = method->Call(*args);
  CallbackMessage callback{nullptr, nullptr, call.callbackID};
  if (result.error) {
    callback.Err = result.error->message();
  } else {
    callback.Result = std::move(result.result);
  }
  return {"c" + Callback(callback), std::nullopt};
}

binding::CallResult Dispatcher::ProcessSystemCall(std::string_view name,
                                                  const std::vector<base::Json>& args,
                                                  frontend::Frontend* sender) {
  // The caller has already checked the prefix, so it can be cut off by length.
  std::string_view call = name.substr(kSystemCallPrefix.size());
  base::Result<base::Json> value = SystemCallValue(call, args, sender);
  if (value)
    return {std::move(*value), std::nullopt};
  // A clipboard write answers with a bool either way: false, with the reason, when the text was not stored.
  base::Json failed = call == "ClipboardSetText" ? base::Json(false) : base::Json(nullptr);
  return {std::move(failed), std::move(value).error()};
}

// Runs on the calling task because the page waits for the value. TRY returns a host failure at
// once, and ProcessSystemCall turns it into the callback's error.
base::Result<base::Json> Dispatcher::SystemCallValue(std::string_view call,
                                                     const std::vector<base::Json>& args,
                                                     frontend::Frontend* sender) {
  if (call == "Environment")
    return runtime::ToJson(runtime::Environment(ctx_));
  if (call == "ScreenGetAll") {
    auto screens = TRY(sender->ScreenGetAll());
    return base::JsonOf(screens);
  }
  if (call == "WindowGetPos") {
    auto [x, y] = sender->WindowGetPosition();
    return base::Json{{"x", x}, {"y", y}};
  }
  if (call == "WindowGetSize") {
    auto [w, h] = sender->WindowGetSize();
    return base::Json{{"w", w}, {"h", h}};
  }
  if (call == "WindowIsNormal")
    return sender->WindowIsNormal();
  if (call == "WindowIsMaximised")
    return sender->WindowIsMaximised();
  if (call == "WindowIsMinimised")
    return sender->WindowIsMinimised();
  if (call == "WindowIsFullscreen")
    return sender->WindowIsFullscreen();
  if (call == "ClipboardGetText")
    return base::Json(TRY(sender->ClipboardGetText()));
  if (call == "ClipboardSetText") {
    // Checked before args[0] is read, as indexing an empty vector is undefined.
    if (args.empty())
      return base::Fail("empty argument, cannot set clipboard");
    std::string text;
    TRY(base::JsonGet(args[0], text));
    TRY(sender->ClipboardSetText(text));
    return true;
  }
  // The prefix is put back so that the error shows the name as the page sent it.
  return base::Fail("unknown systemcall message: " + std::string(kSystemCallPrefix) + std::string(call));
}

// Bad numbers are logged and become 0 instead of being refused, so "Ws:abc:600" sets the size to 0
// by 600. Drop coordinates use ParseInt directly because they must be refused.
std::int64_t Dispatcher::ToInt(std::string_view text) {
  std::optional<std::int64_t> value = ParseInt(text);
  if (!value) {
    log_->Error("cannot convert {} to integer!", text);
    return 0;
  }
  return *value;
}

Reply Dispatcher::ProcessWindowMessage(std::string_view message, frontend::Frontend* sender) {
  if (message.size() < 2)
    return Refuse("Invalid Window Message: " + std::string(message));
  // op and sender are copied into the task, which may start after this function has returned. Each
  // op must therefore own what it captures and hold no view of the message. The empty reply says
  // only that the work was handed over.
  auto run = [&](auto op) {
    spawn_([sender, op] { op(sender); });
    return Reply{};
  };
  switch (message[1]) {
    case 'A': {
      // An unknown text after "WA", such as "TP:2", is ignored without a log line, unlike an
      // unknown window kind.
      std::string_view rest = message.substr(2);
      if (rest == "DT")
        return run([](frontend::Frontend* f) { f->WindowSetDarkTheme(); });
      if (rest == "LT")
        return run([](frontend::Frontend* f) { f->WindowSetLightTheme(); });
      if (rest == "SDT")
        return run([](frontend::Frontend* f) { f->WindowSetSystemDefaultTheme(); });
      if (rest == "TP:0" || rest == "TP:1") {
        bool on_top = rest == "TP:1";
        return run([on_top](frontend::Frontend* f) { f->WindowSetAlwaysOnTop(on_top); });
      }
      return {};
    }
    case 'F':
      return run([](frontend::Frontend* f) { f->WindowFullscreen(); });
    case 'f':
      return run([](frontend::Frontend* f) { f->WindowUnfullscreen(); });
    case 'H':
      return run([](frontend::Frontend* f) { f->WindowHide(); });
    case 'S':
      return run([](frontend::Frontend* f) { f->WindowShow(); });
    case 'M':
      return run([](frontend::Frontend* f) { f->WindowMaximise(); });
    case 'm':
      return run([](frontend::Frontend* f) { f->WindowMinimise(); });
    case 'U':
      return run([](frontend::Frontend* f) { f->WindowUnmaximise(); });
    case 'u':
      return run([](frontend::Frontend* f) { f->WindowUnminimise(); });
    case 't':
      return run([](frontend::Frontend* f) { f->WindowToggleMaximise(); });
    case 'c':
      return run([](frontend::Frontend* f) { f->WindowCenter(); });
    case 'R':
      return run([](frontend::Frontend* f) { f->WindowReloadApp(); });
    case 'T':
      // The title starts right after "WT" with no separator, so "WTVelmo: 2.17.0" keeps its colon
      // and gives "Velmo: 2.17.0".
      return run([title = std::string(message.substr(2))](frontend::Frontend* f) { f->WindowSetTitle(title); });
    case 's':
    case 'z':
    case 'Z':
    case 'p': {
      // Position 3 skips the "W", the kind and one separator: "WZ:900:900:1" splits into 900, 900
      // and 1, and the third part is ignored.
      std::vector<std::string_view> parts = base::Split(After(message, 3), ':');
      // Both numbers are required; a message without them changes nothing.
      if (parts.size() < 2)
        return Refuse("Invalid Window Message: " + std::string(message));
      std::int64_t a = ToInt(parts[0]);
      std::int64_t b = ToInt(parts[1]);
      // The outer cases let only four kinds in, so default here means 'p'.
      switch (message[1]) {
        case 's':
          return run([a, b](frontend::Frontend* f) { f->WindowSetSize(a, b); });
        case 'z':
          return run([a, b](frontend::Frontend* f) { f->WindowSetMinSize(a, b); });
        case 'Z':
          return run([a, b](frontend::Frontend* f) { f->WindowSetMaxSize(a, b); });
        default:
          return run([a, b](frontend::Frontend* f) { f->WindowSetPosition(a, b); });
      }
    }
    case 'r': {
      options::RGBA colour;
      // Decoded before the task starts, so a bad colour is refused in the reply instead of being
      // lost.
      base::Status st = base::JsonUnmarshal(After(message, 3), colour);
      if (!st)
        return Refuse(st.error());
      return run([colour](frontend::Frontend* f) { f->WindowSetBackgroundColour(colour); });
    }
    default:
      // An unknown kind is only logged and the reply has no error, whereas Dispatch refuses an
      // unknown first character.
      log_->Error("unknown Window message: {}", message);
      return {};
  }
}

Reply Dispatcher::ProcessBrowserMessage(std::string_view message, frontend::Frontend* sender) {
  if (message.size() < 2)
    return Refuse("Invalid Browser Message: " + std::string(message));
  switch (message[1]) {
    case 'O': {
      // "BO", one separator character, then the address.
      if (message.size() < 3)
        return Refuse("Invalid Browser Message: " + std::string(message));
      // The size check above makes substr(3) valid. The address is copied because the task may
      // outlive the message.
      spawn_([sender, url = std::string(message.substr(3))] { sender->BrowserOpenURL(url); });
      return {};
    }
    default:
      log_->Error("unknown Browser message: {}", message);
      return {};
  }
}

Reply Dispatcher::ProcessDragAndDropMessage(std::string_view message) {
  // The limit of 3 keeps colons inside paths: "DD:10:20:C:\a.txt" gives "10", "20" and "C:\a.txt".
  std::vector<std::string_view> parts = base::Split(After(message, 3), ':', 3);
  // The size test stands before message[1] so that the character is read only when it exists.
  if (parts.size() < 3 || message.size() < 2 || message[1] != 'D') {
    return Refuse("Invalid drag and drop Message: " + std::string(message));
  }
  std::optional<std::int64_t> x = ParseInt(parts[0]);
  if (!x)
    return Refuse("Invalid x coordinate in drag and drop Message: " + std::string(message));
  std::optional<std::int64_t> y = ParseInt(parts[1]);
  if (!y)
    return Refuse("Invalid y coordinate in drag and drop Message: " + std::string(message));
  base::Json paths = base::Json::array();
  // Paths are separated by newlines, and one drop may carry several.
  for (std::string_view path : base::Split(parts[2], '\n'))
    paths.push_back(std::string(path));
  // Emitted on the calling task, not through spawn_. Listeners get three values: x, y and the
  // array of paths.
  events_->Emit("frelo:file-drop", {*x, *y, paths});
  return {};
}

// A reply with an error may still carry a callback, which is sent as it stands. A reply without
// one must start with "c", which is cut off; other text is logged and gives no script.
std::optional<std::string> ResultScript(const logger::ShellLogger& logger, const Reply& reply) {
  std::string_view text = reply.result;
  if (reply.error) {
    logger.ErrorText(reply.error->message());
    if (text.empty())
      return std::nullopt;
  } else {
    if (text.empty())
      return std::nullopt;
    if (text.front() != 'c') {
      logger.Info("Unknown message returned from dispatcher: {}", text);
      return std::nullopt;
    }
    text.remove_prefix(1);
  }
  // The callback is already JSON and is encoded once more as a JSON string, so its quotes are
  // escaped and the page function gets one string argument.
  return "window.frelo.Callback(" + base::JsonMarshal(base::Json(text)) + ");";
}

}  // namespace frelo::dispatcher
