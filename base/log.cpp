/*
 * Builds each log entry as a JSON object and hands it to the process-wide sink as one line. An
 * entry collects its fields without a lock; Msg then checks the level, assembles the line and
 * writes it under the state's mutex, so lines from several threads reach the sink one at a time.
 * The same mutex guards replacing and flushing the sink, while the minimum level is atomic and
 * read without it.
 */
#include "base/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/mutex.h"
#include "base/task.h"
#include "base/time.h"

namespace base::log {
namespace {

class StderrSink : public Sink {
 public:
  ::base::Status Write(std::string_view line) override {
    std::fwrite(line.data(), 1, line.size(), stderr);
    return ::base::Ok();
  }
  void Flush() override { std::fflush(stderr); }
};

struct State {
  ::base::Mutex mu;
  std::shared_ptr<Sink> sink GUARDED_BY(mu) = std::make_shared<StderrSink>();
  std::atomic<Level> min_level{Level::kDebug};
  bool exit_hook GUARDED_BY(mu) = false;
};

// Taken while the program's static objects are set up, before `main`.
const std::chrono::steady_clock::time_point kLoaded = std::chrono::steady_clock::now();

// A local static is set up once even when several threads call first, and it also works for code
// that logs during static initialisation.
State& GetState() {
  static auto* state = new State;  // never destroyed: detached tasks may log during exit
  return *state;
}

}  // namespace

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kDebug:
      return "debug";
    case Level::kInfo:
      return "info";
    case Level::kWarn:
      return "warn";
    case Level::kError:
      return "error";
    case Level::kFatal:
      return "fatal";
  }
  return "info";
}

void SetOutput(std::shared_ptr<Sink> sink) {
  State& s = GetState();
  ::base::MutexLock lock(s.mu);
  // If the state was its last owner, the old sink is destroyed here with the mutex held, so a
  // sink's destructor must not log.
  s.sink = std::move(sink);
  // One hook is enough however often the sink changes, since Flush looks up the current one.
  // AtExit must not run the function at once: Flush takes this same non-recursive mutex.
  if (!s.exit_hook) {
    s.exit_hook = true;
    ::base::AtExit([] { Flush(); });
  }
}

void SetMinLevel(Level level) {
  GetState().min_level = level;
}

void StartupStep(std::string_view step) {
  // The environment is read at the first call only; later changes to the variable have no effect
  // in this process.
  static const bool enabled = [] {
    const char* v = std::getenv("VELMO_STARTUP_TRACE");
    return v != nullptr && *v != '\0';
  }();
  if (!enabled)
    return;
  const auto since = std::chrono::steady_clock::now() - kLoaded;
  Debug()
      .Int("ms", std::chrono::duration_cast<std::chrono::milliseconds>(since).count())
      .Msg(std::string("start-up: ").append(step));
}

void Flush() {
  State& s = GetState();
  ::base::MutexLock lock(s.mu);
  if (s.sink)
    s.sink->Flush();
}

// Adding a key again replaces its value and keeps its first position.
Entry& Entry::Str(std::string_view key, std::string_view value) {
  fields_[std::string(key)] = std::string(value);
  return *this;
}
Entry& Entry::Int(std::string_view key, std::int64_t value) {
  fields_[std::string(key)] = value;
  return *this;
}
Entry& Entry::Bool(std::string_view key, bool value) {
  fields_[std::string(key)] = value;
  return *this;
}
Entry& Entry::Any(std::string_view key, const Json& value) {
  fields_[std::string(key)] = value;
  return *this;
}
Entry& Entry::Err(const ::base::Error& err) {
  return Str("error", err.message());
}

void Entry::Msg(std::string_view message) {
  State& s = GetState();
  // A fatal entry must not return here, or the exit at the end would be skipped.
  if (level_ < s.min_level.load() && level_ != Level::kFatal)
    return;
  Json line = Json::object();
  line["level"] = std::string(LevelName(level_));
  for (auto it = fields_.begin(); it != fields_.end(); ++it) {
    // Fields with these names are dropped: "level" would overwrite the real level, and "time" or
    // "message" would move those keys out of their place at the end.
    if (it.key() == "level" || it.key() == "time" || it.key() == "message")
      continue;
    line[it.key()] = it.value();
  }
  line["time"] = FormatRfc3339(std::chrono::system_clock::now(), Rfc3339Precision::kNanoseconds);
  line["message"] = std::string(message);
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  text += '\n';
  {
    ::base::MutexLock lock(s.mu);
    // The sink runs with the mutex held, so it must not log itself. For the same reason a failed
    // write is reported straight to standard error.
    if (s.sink) {
      ::base::Status st = s.sink->Write(text);
      if (!st)
        std::fprintf(stderr, "log write failed: %s\n", st.error().message().c_str());
    }
  }
  // The lock's scope has ended by now; Flush, registered as an exit hook, would otherwise wait for
  // ever on a mutex this thread holds.
  if (level_ == Level::kFatal)
    ::base::Exit(1);
}

}  // namespace base::log
