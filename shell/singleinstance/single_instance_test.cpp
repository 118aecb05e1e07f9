/*
 * Checks the exact object names and payload text in-process, then runs real probe processes
 * against each other. A hand-over is confirmed from both ends: the later start's output and exit
 * code, and the JSON line that the lock's holder prints.
 */
#include "shell/singleinstance/single_instance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "base/testing/subprocess.h"

namespace frelo::singleinstance {
namespace {

using base::testing::ChildProcess;
using base::testing::RunProcess;
using base::testing::TempDir;

TEST(SingleInstanceTest, NamesAndPayload) {
  Names n = NamesFor("0");
  // Unlike the other two names, this one has no dash between the identifier and its suffix.
  EXPECT_EQ(n.mutex_name, "frelo-app-0sim");
  EXPECT_EQ(n.class_name, "frelo-app-0-sic");
  EXPECT_EQ(n.window_name, "frelo-app-0-siw");
  EXPECT_EQ(EncodePayload({{}, "/home/a"}), R"({"Args":[],"WorkingDirectory":"/home/a"})");
  EXPECT_EQ(EncodePayload({{"--minimized", "<a&b>"}, "C:\\Users\\a"}),
            R"({"Args":["--minimized","\u003ca\u0026b\u003e"],"WorkingDirectory":"C:\\Users\\a"})");
}

TEST(SingleInstanceTest, SecondStartHandsOverAndCrashNeverBlocks) {
  TempDir dir;
  const std::string id = "6f1c2b4e-8a3d-4e5f-9b7a-2c1d0e9f8a76";
  auto first = std::make_unique<ChildProcess>(std::vector<std::string>{PROBE_PATH, dir.path(), id});
  // The probe prints this only after Setup and Start, so the next start cannot race it for the
  // lock.
  ASSERT_TRUE(first->WaitForLine("first"));

  auto second = RunProcess({PROBE_PATH, dir.path(), id, "--minimized", "two words"}, {}, std::chrono::seconds(30));
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.out, "handed-over\n");
  std::string line;
  ASSERT_TRUE(first->ReadLine(&line));
  auto record = base::JsonParse(line).value();
  EXPECT_EQ(record["Args"], base::Json::parse(R"(["--minimized","two words"])"));
  EXPECT_EQ(record["WorkingDirectory"], std::filesystem::current_path().string());  // the second start's, as inherited

  // Another identifier does not see the first process.
  auto other = std::make_unique<ChildProcess>(std::vector<std::string>{PROBE_PATH, dir.path(), "other-id"});
  EXPECT_TRUE(other->WaitForLine("first"));

  // After a crash of the first process the next start becomes the first instance.
  first->Kill();
  // The lock is free only once the killed process has really ended; starting earlier could still
  // find it held.
  first->Wait();
  ChildProcess next({PROBE_PATH, dir.path(), id});
  EXPECT_TRUE(next.WaitForLine("first"));
  auto third = RunProcess({PROBE_PATH, dir.path(), id}, {}, std::chrono::seconds(30));
  EXPECT_EQ(third.exit_code, 0);
  ASSERT_TRUE(next.ReadLine(&line));
  EXPECT_EQ(base::JsonParse(line).value()["Args"], base::Json::array());
}

}  // namespace
}  // namespace frelo::singleinstance
