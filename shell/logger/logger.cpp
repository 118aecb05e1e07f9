/*
 * Writes prefixed lines to standard error and decides which texts get that far. The header's
 * templates format a message and hand it to the matching text method here, which passes it to the
 * output. The level is tested again here, so finished texts handed in directly are filtered too.
 */
#include "shell/logger/logger.h"

#include <cstdio>

#include "base/task.h"

namespace frelo::logger {
namespace {
// The message is an argument, not the format, so a percent sign in it prints as it stands.
void Line(const char* prefix, const std::string& message) {
  std::fprintf(stderr, "%s%s\n", prefix, message.c_str());
}
}  // namespace

void DefaultLogger::Print(const std::string& message) {
  Line("", message);
}
void DefaultLogger::Trace(const std::string& message) {
  Line("TRA | ", message);
}
void DefaultLogger::Debug(const std::string& message) {
  Line("DEB | ", message);
}
void DefaultLogger::Info(const std::string& message) {
  Line("INF | ", message);
}
void DefaultLogger::Warning(const std::string& message) {
  Line("WAR | ", message);
}
void DefaultLogger::Error(const std::string& message) {
  Line("ERR | ", message);
}
void DefaultLogger::Fatal(const std::string& message) {
  Line("FAT | ", message);
  base::Exit(1);
}

// A null output falls back to standard error, so the other methods use output_ unchecked.
ShellLogger::ShellLogger(std::shared_ptr<Logger> output, LogLevel level)
    : output_(output ? std::move(output) : std::make_shared<DefaultLogger>()), level_(level) {}

// The view keeps a bare pointer to this logger, which must outlive it.
CustomLogger ShellLogger::Named(std::string name) const {
  return CustomLogger(this, std::move(name));
}

void ShellLogger::FatalText(const std::string& text) const {
  output_->Fatal(text);
  // Ended through base::Exit like every other fatal path, so the log is flushed and the status is 1.
  base::Exit(1);
}

void ShellLogger::TraceText(const std::string& text) const {
  // Levels compare as numbers: at kInfo (3) the test 3 <= 1 fails and the trace is dropped.
  if (level_ <= LogLevel::kTrace)
    output_->Trace(text);
}
void ShellLogger::DebugText(const std::string& text) const {
  if (level_ <= LogLevel::kDebug)
    output_->Debug(text);
}
void ShellLogger::InfoText(const std::string& text) const {
  if (level_ <= LogLevel::kInfo)
    output_->Info(text);
}
void ShellLogger::WarningText(const std::string& text) const {
  if (level_ <= LogLevel::kWarning)
    output_->Warning(text);
}
void ShellLogger::ErrorText(const std::string& text) const {
  if (level_ <= LogLevel::kError)
    output_->Error(text);
}

}  // namespace frelo::logger
