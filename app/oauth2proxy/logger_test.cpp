/*
 * Checks the logger through the text it writes: the two output tests hand InitLogger a capturing
 * sink as FileWriter, log a few messages and inspect the captured lines. Console and JSON
 * encodings are covered apart, both with a message below the configured level that must not
 * appear. NewLogger hands back one shared logger, so its first configuration outlasts the call
 * that supplied it.
 */
#include "app/oauth2proxy/logger.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/testing/log_capture.h"

namespace velmo::oauth2proxy {
namespace {

TEST(ApiLoggerTest, DevelopmentConsoleLines) {
  auto sink = std::make_shared<base::testing::LogCapture>();
  LoggerConfig cfg = DefaultLoggerConfig();
  cfg.FileWriter = sink;
  auto logger = InitLogger(cfg);
  logger->Debug("hidden");
  logger->Debugf("hidden {}", 1);
  logger->Info("shown");
  // Must stay directly under the Info call: __LINE__ - 1 is that call's line, compared below with
  // the number in the caller column.
  const int line = __LINE__ - 1;
  logger->Errorf("status: {}, body: {}", 401, "x");
  const std::vector<std::string> lines = sink->Lines();
  ASSERT_EQ(lines.size(), 2u);
  std::regex shape(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d{4})\tINFO\toauth2proxy/logger_test\.cpp:(\d+)\tshown\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, shape)) << lines[0];
  EXPECT_EQ(m[2], std::to_string(line));
  EXPECT_NE(lines[1].find("\tERROR\t"), std::string::npos);
  EXPECT_TRUE(lines[1].ends_with("\tstatus: 401, body: x\n"));
}

TEST(ApiLoggerTest, ProductionJsonLines) {
  auto sink = std::make_shared<base::testing::LogCapture>();
  LoggerConfig cfg;
  cfg.Encoding = "json";
  cfg.Level = "warn";
  cfg.FileWriter = sink;
  auto logger = InitLogger(cfg);
  logger->Info("hidden");
  logger->Warnf("a {}", "b");
  const int line = __LINE__ - 1;
  const std::vector<std::string> lines = sink->Lines();
  ASSERT_EQ(lines.size(), 1u);
  auto j = base::JsonParse(lines[0]).value();
  EXPECT_EQ(j["level"], "warn");
  EXPECT_TRUE(j["ts"].is_number());
  EXPECT_TRUE(j["caller"].get<std::string>().ends_with("logger_test.cpp:" + std::to_string(line)));
  EXPECT_EQ(j["msg"], "a b");
}

TEST(ApiLoggerTest, LevelsAndTheSharedLogger) {
  EXPECT_EQ(ParseLevel("dpanic"), Severity::kDPanic);
  EXPECT_EQ(ParseLevel("fatal"), Severity::kFatal);
  EXPECT_EQ(ParseLevel("loud"), Severity::kDebug);
  // Level names are case-sensitive, so "INFO" is as unknown as "loud" and both fall back to
  // kDebug.
  EXPECT_EQ(ParseLevel("INFO"), Severity::kDebug);

  LoggerConfig first = DefaultLoggerConfig();
  first.FileWriter = std::make_shared<base::testing::LogCapture>();
  auto a = NewLogger(first);
  LoggerConfig second;
  second.Level = "error";
  auto b = NewLogger(second);
  EXPECT_EQ(a, b);
  // The second configuration asked for "error", but the shared logger keeps the "info" of the
  // first.
  EXPECT_EQ(b->cfg().Level, "info");
}

TEST(ApiLoggerDeathTest, FatalEndsTheProcess) {
  LoggerConfig cfg = DefaultLoggerConfig();
  cfg.FileWriter = std::make_shared<base::testing::LogCapture>();
  auto logger = InitLogger(cfg);
  // The statement runs in a child process, so the exit with code 1 does not end the test run
  // itself.
  EXPECT_EXIT(logger->Fatal("bye"), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace velmo::oauth2proxy
