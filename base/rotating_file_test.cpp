#include "base/rotating_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "base/files.h"

namespace base {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

class RotatingFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("rotating-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::set<std::string> Names() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

  RotatingFileOptions Options(std::int64_t max_size) {
    RotatingFileOptions o;
    o.filename = (dir_ / "log.log").string();
    o.max_size = max_size;
    o.now = [this] { return now_; };
    return o;
  }

  fs::path dir_;
  system_clock::time_point now_ = system_clock::time_point{seconds(1714558830)} + milliseconds(7);
};

std::string Gunzip(const fs::path& path) {
  gzFile gz = gzopen(path.c_str(), "rb");
  std::string out;
  char buf[256];
  int n;
  while ((n = gzread(gz, buf, sizeof buf)) > 0) out.append(buf, n);
  gzclose(gz);
  return out;
}

TEST_F(RotatingFileTest, RotatesIntoTimestampedGzipBackup) {
  RotatingFile file(Options(10));
  ASSERT_TRUE(file.Write("12345\n"));
  ASSERT_TRUE(file.Write("abcd\n"));  // 11 bytes would exceed 10: rotate first
  EXPECT_EQ(Names(), (std::set<std::string>{"log.log", "log-2024-05-01T10-20-30.007.log.gz"}));
  EXPECT_EQ(Gunzip(dir_ / "log-2024-05-01T10-20-30.007.log.gz"), "12345\n");
  EXPECT_EQ(ReadFile((dir_ / "log.log").string()).value(), "abcd\n");

  auto err = file.Write("0123456789A");
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error().message(), "write length 11 exceeds maximum file size 10");
}

TEST_F(RotatingFileTest, AppendsToExistingFileAcrossRestarts) {
  {
    RotatingFile file(Options(100));
    ASSERT_TRUE(file.Write("one\n"));
  }
  RotatingFile file(Options(100));
  ASSERT_TRUE(file.Write("two\n"));
  EXPECT_EQ(ReadFile((dir_ / "log.log").string()).value(), "one\ntwo\n");
  EXPECT_EQ(Names().size(), 1u);
}

TEST_F(RotatingFileTest, PrunesByAgeAndCount) {
  // 25 old backups, one per day back from now; a foreign file stays untouched.
  for (int day = 1; day <= 30; ++day) {
    std::string name = RotatingFile::BackupName((dir_ / "log.log").string(), now_ - hours(24 * day) - minutes(1));
    std::ofstream(name + (day % 2 ? ".gz" : "")) << "x";
  }
  std::ofstream(dir_ / "notes.txt") << "keep";
  RotatingFile file(Options(4));
  ASSERT_TRUE(file.Write("aaa\n"));
  ASSERT_TRUE(file.Write("bbb\n"));  // rotation: prune, then compress the fresh backup
  std::set<std::string> names = Names();
  EXPECT_TRUE(names.count("notes.txt"));
  EXPECT_TRUE(names.count("log.log"));
  int backups = 0;
  for (const auto& n : names) {
    if (!n.starts_with("log-")) continue;
    ++backups;
    EXPECT_TRUE(n.ends_with(".log.gz")) << n;  // every kept backup is compressed
  }
  // Newest 20 kept (the fresh one plus days 1..19); all of them are within 28 days.
  EXPECT_EQ(backups, 20);
  EXPECT_FALSE(names.count(fs::path(RotatingFile::BackupName((dir_ / "log.log").string(),
                                                                 now_ - hours(24 * 20) - minutes(1)))
                               .filename()
                               .string()));

  // With a generous count, age alone prunes: nothing older than 28 days survives.
  for (int day = 25; day <= 35; ++day) {
    std::ofstream(RotatingFile::BackupName((dir_ / "log.log").string(), now_ - hours(24 * day))) << "x";
  }
  RotatingFileOptions o = Options(4);
  o.max_backups = 100;
  RotatingFile again(o);
  now_ += seconds(1);
  ASSERT_TRUE(again.Write("ccc\n"));
  for (const auto& n : Names()) {
    if (!n.starts_with("log-2024-04-0") && !n.starts_with("log-2024-03")) continue;
    // 2024-04-03 is 28 days before 2024-05-01; anything before it must be gone.
    EXPECT_GE(n, "log-2024-04-03") << n;
  }
}

}  // namespace
}  // namespace base
