#include "base/rotating_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "base/files.h"

namespace base {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

class RotatingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = MakeTempDir(PathToUtf8(fs::temp_directory_path()), "velmo-log-");
    ASSERT_TRUE(made) << made.error().message();
    tmp_ = PathFromUtf8(*made);
    dir_ = tmp_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The writers are gone by now: a Windows file that is still open could not be removed.
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }

  std::set<std::string> Names() { return NamesIn(dir_); }
  static std::set<std::string> NamesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      names.insert(PathToUtf8(e.path().filename()));
    return names;
  }

  RotatingFileOptions Options(std::int64_t max_size) {
    RotatingFileOptions o;
    o.filename = (dir_ / "log.log").string();
    o.max_size = max_size;
    o.now = [this] { return now_; };
    return o;
  }

  fs::path tmp_;
  fs::path dir_;
  system_clock::time_point now_ = system_clock::time_point{seconds(1714558830)} + milliseconds(7);
};

// The content of a gzip file, or a note of what was wrong with it.
std::string Gunzip(const fs::path& path) {
  auto data = ReadFile(PathToUtf8(path));
  if (!data)
    return "<" + data.error().message() + ">";
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK)
    return "<no decompressor>";
  zs.next_in = reinterpret_cast<Bytef*>(data->data());
  zs.avail_in = static_cast<uInt>(data->size());
  std::string out;
  char buf[65536];
  int ret;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    ret = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (ret == Z_OK);
  inflateEnd(&zs);
  return ret == Z_STREAM_END && zs.avail_in == 0 ? out : out + "<not a whole gzip stream>";
}

TEST_F(RotatingFileTest, RotatesIntoTimestampedGzipBackup) {
  RotatingFile file(Options(10));
  ASSERT_TRUE(file.Write("12345\n"));
  ASSERT_TRUE(file.Write("abcd\n"));  // 11 bytes would exceed 10: rotate first
  file.WaitForBackups();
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
  file.WaitForBackups();
  std::set<std::string> names = Names();
  EXPECT_TRUE(names.count("notes.txt"));
  EXPECT_TRUE(names.count("log.log"));
  int backups = 0;
  for (const auto& n : names) {
    if (!n.starts_with("log-"))
      continue;
    ++backups;
    EXPECT_TRUE(n.ends_with(".log.gz")) << n;  // every kept backup is compressed
  }
  // Newest 20 kept (the fresh one plus days 1..19); all of them are within 28 days.
  EXPECT_EQ(backups, 20);
  EXPECT_FALSE(
      names.count(fs::path(RotatingFile::BackupName((dir_ / "log.log").string(), now_ - hours(24 * 20) - minutes(1)))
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
  again.WaitForBackups();
  for (const auto& n : Names()) {
    if (!n.starts_with("log-2024-04-0") && !n.starts_with("log-2024-03"))
      continue;
    // 2024-04-03 is 28 days before 2024-05-01; anything before it must be gone.
    EXPECT_GE(n, "log-2024-04-03") << n;
  }
}

// A one-shot signal that a waiter gives up on after a generous bound instead of hanging.
class Latch {
 public:
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, seconds(20), [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST_F(RotatingFileTest, WritingGoesOnWhileABackupIsCompressed) {
  Latch compressing, release, written;
  std::string held;
  RotatingFileOptions o = Options(10);
  o.before_compress = [&](const std::string& backup) {
    held = fs::path(backup).filename().string();
    compressing.Open();
    release.Wait();
  };
  RotatingFile file(o);
  // Every write happens on a thread of its own, so a write stuck behind the compression fails the test below
  // instead of hanging it.
  std::thread writer([&] {
    EXPECT_TRUE(file.Write("12345\n"));
    EXPECT_TRUE(file.Write("abcd\n"));  // rotates; the backup goes to the background task
    if (!compressing.Wait())
      return;
    EXPECT_TRUE(file.Write("more\n"));
    written.Open();
  });
  ASSERT_TRUE(compressing.Wait()) << "the backup was never handed to the compressor";
  EXPECT_EQ(held, "log-2024-05-01T10-20-30.007.log");
  EXPECT_TRUE(written.Wait()) << "a write waited for the compression";
  EXPECT_EQ(ReadFile((dir_ / "log.log").string()).value(), "abcd\nmore\n");
  release.Open();
  writer.join();
  file.WaitForBackups();
  EXPECT_EQ(Names(), (std::set<std::string>{"log.log", "log-2024-05-01T10-20-30.007.log.gz"}));
  EXPECT_EQ(Gunzip(dir_ / "log-2024-05-01T10-20-30.007.log.gz"), "12345\n");
}

TEST_F(RotatingFileTest, BackupDecompressesToTheOriginalBytes) {
  // Several megabytes of varied lines, so the compressor goes through its buffers many times.
  constexpr std::int64_t kMax = 3 << 20;
  RotatingFile file(Options(kMax));
  std::mt19937 gen(7);
  std::string first, second;
  while (second.empty()) {
    std::string line(static_cast<size_t>(gen() % 2000), ' ');
    for (char& c : line)
      c = static_cast<char>(' ' + gen() % 95);
    line += '\n';
    ASSERT_TRUE(file.Write(line));
    (static_cast<std::int64_t>(first.size() + line.size()) > kMax || !second.empty() ? second : first) += line;
  }
  file.WaitForBackups();
  const fs::path gz = dir_ / "log-2024-05-01T10-20-30.007.log.gz";
  EXPECT_EQ(Names(), (std::set<std::string>{"log.log", gz.filename().string()}));
  EXPECT_TRUE(Gunzip(gz) == first) << "the backup differs from what was written";
  EXPECT_TRUE(ReadFile((dir_ / "log.log").string()).value() == second);
  EXPECT_LT(fs::file_size(gz), first.size());
}

TEST_F(RotatingFileTest, FinishesACompressionThatAnEarlierProcessLeftHalfDone) {
  const std::string log = (dir_ / "log.log").string();
  // Killed while compressing: the backup and a partial copy.
  const std::string cut = RotatingFile::BackupName(log, now_ - hours(2));
  std::ofstream(cut, std::ios::binary) << "cut short\n";
  std::ofstream(cut + ".gz.tmp") << "\x1f\x8b partial";
  // Killed after the copy was complete but before the backup was removed.
  const std::string done = RotatingFile::BackupName(log, now_ - hours(3));
  std::ofstream(done, std::ios::binary) << "both\n";
  {
    gzFile gz = gzopen((done + ".gz").c_str(), "wb");  // an ASCII path: the narrow one works everywhere
    gzwrite(gz, "both\n", 5);
    gzclose(gz);
  }
  // A partial copy whose backup is gone.
  const std::string orphan = RotatingFile::BackupName(log, now_ - hours(4)) + ".gz.tmp";
  std::ofstream(orphan) << "junk";

  RotatingFile file(Options(100));
  ASSERT_TRUE(file.Write("new\n"));
  file.WaitForBackups();
  EXPECT_EQ(Names(), (std::set<std::string>{"log.log", fs::path(cut).filename().string() + ".gz",
                                            fs::path(done).filename().string() + ".gz"}));
  EXPECT_EQ(Gunzip(cut + ".gz"), "cut short\n");
  EXPECT_EQ(Gunzip(done + ".gz"), "both\n");
}

TEST_F(RotatingFileTest, RotatesInAFolderWithANonAsciiName) {
  // A user name in another script is part of every path of the app folder; a foreign file whose name no narrow
  // code page holds lies beside the log.
  const fs::path dir = dir_ / PathFromUtf8("Jörg Дом");
  fs::create_directories(dir);
  std::ofstream(dir / PathFromUtf8("日本.txt")) << "keep";
  RotatingFileOptions o = Options(10);
  o.filename = PathToUtf8(dir / "log.log");
  RotatingFile file(o);
  ASSERT_TRUE(file.Write("12345\n"));
  ASSERT_TRUE(file.Write("abcd\n"));
  file.WaitForBackups();
  EXPECT_EQ(NamesIn(dir), (std::set<std::string>{"log.log", "log-2024-05-01T10-20-30.007.log.gz", "日本.txt"}));
  EXPECT_EQ(Gunzip(dir / "log-2024-05-01T10-20-30.007.log.gz"), "12345\n");
  EXPECT_EQ(ReadFile(o.filename).value(), "abcd\n");
}

}  // namespace
}  // namespace base
