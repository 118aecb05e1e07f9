#include "app/oauth2proxy/logger.h"

#include <gtest/gtest.h>

#include <regex>

namespace velmo::oauth2proxy {
namespace {

class CaptureSink : public base::log::Sink {
 public:
  base::Status Write(std::string_view line) override {
    lines.emplace_back(line);
    return base::Ok();
  }
  std::vector<std::string> lines;
};

TEST(ApiLoggerTest, DevelopmentConsoleLines) {
  auto sink = std::make_shared<CaptureSink>();
  LoggerConfig cfg = DefaultLoggerConfig();
  cfg.FileWriter = sink;
  auto logger = InitLogger(cfg);
  logger->Debug("hidden");
  logger->Debugf("hidden {}", 1);
  logger->Info("shown");
  const int line = __LINE__ - 1;
  logger->Errorf("status: {}, body: {}", 401, "x");
  ASSERT_EQ(sink->lines.size(), 2u);
  std::regex shape(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d{4})\tINFO\toauth2proxy/logger_test\.cpp:(\d+)\tshown\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(sink->lines[0], m, shape)) << sink->lines[0];
  EXPECT_EQ(m[2], std::to_string(line));
  EXPECT_NE(sink->lines[1].find("\tERROR\t"), std::string::npos);
  EXPECT_TRUE(sink->lines[1].ends_with("\tstatus: 401, body: x\n"));
}

TEST(ApiLoggerTest, ProductionJsonLines) {
  auto sink = std::make_shared<CaptureSink>();
  LoggerConfig cfg;
  cfg.Encoding = "json";
  cfg.Level = "warn";
  cfg.FileWriter = sink;
  auto logger = InitLogger(cfg);
  logger->Info("hidden");
  logger->Warnf("a {}", "b");
  const int line = __LINE__ - 1;
  ASSERT_EQ(sink->lines.size(), 1u);
  auto j = base::JsonParse(sink->lines[0]).value();
  EXPECT_EQ(j["level"], "warn");
  EXPECT_TRUE(j["ts"].is_number());
  EXPECT_TRUE(j["caller"].get<std::string>().ends_with("logger_test.cpp:" + std::to_string(line)));
  EXPECT_EQ(j["msg"], "a b");
}

TEST(ApiLoggerTest, LevelsAndTheSharedLogger) {
  EXPECT_EQ(ParseLevel("dpanic"), Severity::kDPanic);
  EXPECT_EQ(ParseLevel("fatal"), Severity::kFatal);
  EXPECT_EQ(ParseLevel("loud"), Severity::kDebug);
  EXPECT_EQ(ParseLevel("INFO"), Severity::kDebug);

  LoggerConfig first = DefaultLoggerConfig();
  first.FileWriter = std::make_shared<CaptureSink>();
  auto a = NewLogger(first);
  LoggerConfig second;
  second.Level = "error";
  auto b = NewLogger(second);
  EXPECT_EQ(a, b);
  EXPECT_EQ(b->cfg().Level, "info");
}

TEST(ApiLoggerDeathTest, FatalEndsTheProcess) {
  LoggerConfig cfg = DefaultLoggerConfig();
  cfg.FileWriter = std::make_shared<CaptureSink>();
  auto logger = InitLogger(cfg);
  EXPECT_EXIT(logger->Fatal("bye"), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace velmo::oauth2proxy
