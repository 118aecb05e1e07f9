/*
 * Checks which texts pass the level filter, how they are prefixed and that fatal calls end the
 * process. A recording output stands in where the text handed on matters, and captured standard
 * error where the written line does. Exits are tested as death tests.
 */
#include "shell/logger/logger.h"

#include <gtest/gtest.h>

#include <vector>

namespace frelo::logger {
namespace {

// Stores each text under the name of the method that received it, so one vector shows level,
// wording and order. Its Fatal returns, unlike DefaultLogger's.
class Recorder : public Logger {
 public:
  void Print(const std::string& m) override { lines.push_back("print:" + m); }
  void Trace(const std::string& m) override { lines.push_back("trace:" + m); }
  void Debug(const std::string& m) override { lines.push_back("debug:" + m); }
  void Info(const std::string& m) override { lines.push_back("info:" + m); }
  void Warning(const std::string& m) override { lines.push_back("warning:" + m); }
  void Error(const std::string& m) override { lines.push_back("error:" + m); }
  void Fatal(const std::string& m) override { lines.push_back("fatal:" + m); }
  std::vector<std::string> lines;
};

TEST(ShellLoggerTest, LevelFilterAndNamedPrefix) {
  auto rec = std::make_shared<Recorder>();
  ShellLogger log(rec, LogLevel::kInfo);
  log.Trace("t");
  log.Debug("d");
  log.Info("i {}", 1);
  log.Warning("w");
  log.Error("e");
  log.Print("p");
  log.Named("Bindings").Info("Registered {}", "x");
  log.Named("Bindings").Debug("hidden");
  // The level can change on a live logger: kError (5) now drops a warning (4).
  log.SetLogLevel(LogLevel::kError);
  log.Warning("dropped");
  EXPECT_EQ(rec->lines,
            (std::vector<std::string>{"info:i 1", "warning:w", "error:e", "print:p", "info:Bindings | Registered x"}));
}

TEST(ShellLoggerDeathTest, DefaultLoggerPrefixesAndFatalExits) {
  DefaultLogger out;
  // Capturing has to start before the first write, or that line would be missing from the
  // comparison.
  testing::internal::CaptureStderr();
  out.Info("hello");
  out.Warning("careful");
  out.Print("plain");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "INF | hello\nWAR | careful\nplain\n");
  // The call runs in a child process, so its exit does not end the test run. The pipe is escaped
  // because a bare one means alternation in a regular expression.
  EXPECT_EXIT(out.Fatal("gone"), testing::ExitedWithCode(1), "FAT \\| gone");
}

TEST(ShellLoggerDeathTest, FatalEndsWithStatusOneWhenTheOutputReturns) {
  // The recorder's Fatal returns; the shell logger still ends the process, with the status of every other fatal
  // path rather than an abort.
  auto rec = std::make_shared<Recorder>();
  ShellLogger log(rec, LogLevel::kError);
  // Template, finished text and named view all end in FatalText.
  EXPECT_EXIT(log.Fatal("gone {}", 1), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(log.FatalText("gone"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(log.Named("Bindings").Fatal("gone"), testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace frelo::logger
