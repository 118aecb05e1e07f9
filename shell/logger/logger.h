// The shell logger: leveled, prefixed text lines for the desktop shell's own diagnostics.
//
// `ShellLogger` formats a message (fmt syntax), drops it when its level is below the configured one and hands the
// finished text to an output `Logger`. `DefaultLogger` writes one line per text to standard error with a level
// prefix ("INF | "); its `Fatal` ends the process with status 1. `CustomLogger` is a named view that prefixes every
// text with "<name> | ". All classes are safe to use from any thread.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace frelo::logger {

enum class LogLevel : std::uint8_t { kTrace = 1, kDebug = 2, kInfo = 3, kWarning = 4, kError = 5 };

// Where finished texts go.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual void Print(const std::string& message) = 0;
  virtual void Trace(const std::string& message) = 0;
  virtual void Debug(const std::string& message) = 0;
  virtual void Info(const std::string& message) = 0;
  virtual void Warning(const std::string& message) = 0;
  virtual void Error(const std::string& message) = 0;
  virtual void Fatal(const std::string& message) = 0;
};

// Standard error with "TRA | ", "DEB | ", "INF | ", "WAR | ", "ERR | ", "FAT | " prefixes (none for Print).
class DefaultLogger : public Logger {
 public:
  void Print(const std::string& message) override;
  void Trace(const std::string& message) override;
  void Debug(const std::string& message) override;
  void Info(const std::string& message) override;
  void Warning(const std::string& message) override;
  void Error(const std::string& message) override;
  void Fatal(const std::string& message) override;
};

class CustomLogger;

class ShellLogger {
 public:
  ShellLogger(std::shared_ptr<Logger> output, LogLevel level);

  void SetLogLevel(LogLevel level) { level_ = level; }
  LogLevel GetLogLevel() const { return level_; }
  CustomLogger Named(std::string name) const;

  // Texts already formatted; level filtering applies (Print and Fatal always pass).
  void PrintText(const std::string& text) const { output_->Print(text); }
  void TraceText(const std::string& text) const;
  void DebugText(const std::string& text) const;
  void InfoText(const std::string& text) const;
  void WarningText(const std::string& text) const;
  void ErrorText(const std::string& text) const;
  // Hands the text to the output's Fatal and then ends the process with status 1, also when that Fatal returns.
  [[noreturn]] void FatalText(const std::string& text) const;

  template <typename... Args>
  void Print(fmt::format_string<Args...> f, Args&&... args) const {
    PrintText(fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  void Trace(fmt::format_string<Args...> f, Args&&... args) const {
    if (level_ <= LogLevel::kTrace)
      TraceText(fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  void Debug(fmt::format_string<Args...> f, Args&&... args) const {
    if (level_ <= LogLevel::kDebug)
      DebugText(fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  void Info(fmt::format_string<Args...> f, Args&&... args) const {
    if (level_ <= LogLevel::kInfo)
      InfoText(fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  void Warning(fmt::format_string<Args...> f, Args&&... args) const {
    if (level_ <= LogLevel::kWarning)
      WarningText(fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  void Error(fmt::format_string<Args...> f, Args&&... args) const {
    if (level_ <= LogLevel::kError)
      ErrorText(fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  [[noreturn]] void Fatal(fmt::format_string<Args...> f, Args&&... args) const {
    FatalText(fmt::format(f, std::forward<Args>(args)...));
  }

 private:
  std::shared_ptr<Logger> output_;
  std::atomic<LogLevel> level_;
};

// A named view of a ShellLogger: every text becomes "<name> | <text>".
class CustomLogger {
 public:
  CustomLogger(const ShellLogger* logger, std::string name) : logger_(logger), name_(std::move(name)) {}

  template <typename... Args>
  void Trace(fmt::format_string<Args...> f, Args&&... args) const {
    logger_->Trace("{} | {}", name_, fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  void Debug(fmt::format_string<Args...> f, Args&&... args) const {
    logger_->Debug("{} | {}", name_, fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  void Info(fmt::format_string<Args...> f, Args&&... args) const {
    logger_->Info("{} | {}", name_, fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  void Warning(fmt::format_string<Args...> f, Args&&... args) const {
    logger_->Warning("{} | {}", name_, fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  void Error(fmt::format_string<Args...> f, Args&&... args) const {
    logger_->Error("{} | {}", name_, fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  [[noreturn]] void Fatal(fmt::format_string<Args...> f, Args&&... args) const {
    logger_->Fatal("{} | {}", name_, fmt::format(f, std::forward<Args>(args)...));
  }

 private:
  const ShellLogger* logger_;
  std::string name_;
};

}  // namespace frelo::logger
