// The application log: one JSON object per line.
//
// Each line holds "level", the entry's fields in the order they were added, "time" (local time, RFC 3339 with
// nanoseconds, trailing zeros of the fraction dropped) and "message". Entries go to one process-wide sink (standard
// error until `SetOutput` installs another, normally the rotating log file). A "fatal" entry ends the process with
// status 1 once the line has been written. Every function may be called from any thread.
//
//   base::log::Info().Str("version", "2.17.0").Msg("starting application...");
//   base::log::Error().Err(err).Msg("save token");
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace base::log {

enum class Level { kDebug, kInfo, kWarn, kError, kFatal };
std::string_view LevelName(Level level);

// Where finished lines go. `Write` receives one whole line including its "\n".
class Sink {
 public:
  virtual ~Sink() = default;
  virtual ::base::Status Write(std::string_view line) = 0;
  virtual void Flush() {}
};

// Installs the process-wide sink; lines below `min_level` are dropped.
void SetOutput(std::shared_ptr<Sink> sink);
void SetMinLevel(Level level);
// Flushes the current sink (registered with base::AtExit by SetOutput).
void Flush();

class Entry {
 public:
  explicit Entry(Level level) : level_(level) {}
  Entry(Entry&&) = default;

  Entry& Str(std::string_view key, std::string_view value);
  Entry& Int(std::string_view key, std::int64_t value);
  Entry& Bool(std::string_view key, bool value);
  Entry& Any(std::string_view key, const Json& value);
  // Adds the error's text under "error".
  Entry& Err(const ::base::Error& err);
  // Writes the entry. For a "fatal" entry this ends the process with status 1.
  void Msg(std::string_view message);

 private:
  Level level_;
  Json fields_ = Json::object();
};

inline Entry Debug() {
  return Entry(Level::kDebug);
}
inline Entry Info() {
  return Entry(Level::kInfo);
}
inline Entry Warn() {
  return Entry(Level::kWarn);
}
inline Entry Error() {
  return Entry(Level::kError);
}
inline Entry Fatal() {
  return Entry(Level::kFatal);
}

// Writes a "debug" entry "start-up: <step>" with "ms", the milliseconds since the program was loaded, so that the
// log shows where the time before the first screen goes. Only when the environment variable VELMO_STARTUP_TRACE is
// set and not empty: otherwise the log of a start stays as people and tools know it.
void StartupStep(std::string_view step);

}  // namespace base::log
