// The validation logger: a small leveled logger that writes console or JSON lines, used by the token validation
// client.
//
// `NewLogger` builds one process-wide logger on its first call and hands the same logger to every later caller,
// whatever configuration they pass; `InitLogger` builds a fresh one (for tests). Every entry records the file and
// line of its caller. All methods may be called from any thread.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/log.h"

namespace velmo::oauth2proxy {

struct LoggerConfig {
  bool DisableCaller = false;                   // carried for compatibility; the caller is always recorded
  bool DisableStacktrace = false;               // carried for compatibility
  std::string Encoding;                         // "console" for tab-separated lines, anything else for JSON lines
  std::string Level;                            // "debug", "info", "warn", "error", "dpanic", "panic", "fatal"
  bool Development = false;                     // development presets: upper-case levels, ISO 8601 times, short caller
  std::shared_ptr<base::log::Sink> FileWriter;  // where lines go; standard output when empty
};

enum class Severity { kDebug, kInfo, kWarn, kError, kDPanic, kPanic, kFatal };
// Unknown names select kDebug.
Severity ParseLevel(std::string_view name);

// A format text together with the location of the call that gave it.
template <typename... Args>
struct FormatAt {
  template <typename S>
  requires std::is_convertible_v<const S&, std::string_view>
  consteval FormatAt(const S& text, std::source_location loc = std::source_location::current())
      : format(text), location(loc) {}
  fmt::format_string<Args...> format;
  std::source_location location;
};

class ApiLogger {
 public:
  explicit ApiLogger(LoggerConfig cfg);

  using Loc = std::source_location;
  void Debug(std::string_view msg, Loc loc = Loc::current()) { Write(Severity::kDebug, msg, loc); }
  void Info(std::string_view msg, Loc loc = Loc::current()) { Write(Severity::kInfo, msg, loc); }
  void Warn(std::string_view msg, Loc loc = Loc::current()) { Write(Severity::kWarn, msg, loc); }
  void Error(std::string_view msg, Loc loc = Loc::current()) { Write(Severity::kError, msg, loc); }
  // In development mode a "dpanic" entry also ends the process abnormally, like "panic".
  void DPanic(std::string_view msg, Loc loc = Loc::current()) { Write(Severity::kDPanic, msg, loc); }
  void Panic(std::string_view msg, Loc loc = Loc::current()) { Write(Severity::kPanic, msg, loc); }
  // Writes the entry and ends the process with status 1.
  void Fatal(std::string_view msg, Loc loc = Loc::current()) { Write(Severity::kFatal, msg, loc); }

#define VELMO_APILOGGER_FORMATTED(Name, Sev)                                      \
  template <typename... Args>                                                     \
  void Name(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) {          \
    if (Enabled(Sev))                                                             \
      Write(Sev, fmt::format(f.format, std::forward<Args>(args)...), f.location); \
  }
  VELMO_APILOGGER_FORMATTED(Debugf, Severity::kDebug)
  VELMO_APILOGGER_FORMATTED(Infof, Severity::kInfo)
  VELMO_APILOGGER_FORMATTED(Printf, Severity::kInfo)
  VELMO_APILOGGER_FORMATTED(Warnf, Severity::kWarn)
  VELMO_APILOGGER_FORMATTED(Errorf, Severity::kError)
  VELMO_APILOGGER_FORMATTED(DPanicf, Severity::kDPanic)
  VELMO_APILOGGER_FORMATTED(Panicf, Severity::kPanic)
  VELMO_APILOGGER_FORMATTED(Fatalf, Severity::kFatal)
#undef VELMO_APILOGGER_FORMATTED

  void Sync();

  bool Enabled(Severity s) const {
    return s >= min_;
  }
  const LoggerConfig& cfg() const {
    return cfg_;
  }

 private:
  void Write(Severity s, std::string_view msg, const std::source_location& loc);
  std::string FormatLine(Severity s, std::string_view msg, const std::source_location& loc) const;

  LoggerConfig cfg_;
  std::shared_ptr<base::log::Sink> sugarLogger_;  // the output
  Severity min_;
};

// A new logger from `cfg`.
std::shared_ptr<ApiLogger> InitLogger(LoggerConfig cfg);
// The process-wide logger, built from the first caller's `cfg`.
std::shared_ptr<ApiLogger> NewLogger(LoggerConfig cfg);

// The configuration the program builds its validation logger with: "info", console lines, development presets,
// standard output. The validation client writes only debug entries, so it prints nothing under it.
LoggerConfig DefaultLoggerConfig();

}  // namespace velmo::oauth2proxy
