#include "base/testing/subprocess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/testing/env.h"

namespace base::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The child program (subprocess_test_child.cpp); its modes are listed there.
const std::string kChild = VELMO_TEST_CHILD_PATH;

TEST(RunProcessTest, ArgumentsArriveAsGiven) {
  // On Windows the arguments travel as one command line that the child splits again; these are the arguments
  // its rules treat specially (white space, quotes, backslashes before a quote or at the end, nothing at all).
  const std::vector<std::string> cases = {
      "plain",
      "two words",
      "",
      "tab\there",
      "new\nline",
      "quote\"inside",
      "\"",
      "\"\"",
      "trailing\\",
      "trailing space \\",
      "two\\\\",
      "\\\\server\\share\\",
      "back\\\"quote",
      "backs\\\\\"quote",
      "C:\\Program Files\\x\\",
      "%PATH% ^&|<>()",
      "--flag=a b",
  };
  std::vector<std::string> argv = {kChild, "args"};
  argv.insert(argv.end(), cases.begin(), cases.end());
  ProcessResult run = RunProcess(argv);
  ASSERT_EQ(run.exit_code, 0) << run.err;

  // The child writes each argument as "<length>:<argument>\n".
  std::vector<std::string> got;
  for (size_t pos = 0; pos < run.out.size();) {
    size_t colon = run.out.find(':', pos);
    ASSERT_NE(colon, std::string::npos) << run.out;
    size_t length = std::stoul(run.out.substr(pos, colon - pos));
    got.push_back(run.out.substr(colon + 1, length));
    pos = colon + 1 + length + 1;
  }
  ASSERT_EQ(got.size(), cases.size()) << run.out;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i]);
    EXPECT_EQ(got[i], cases[i]);
  }
}

TEST(RunProcessTest, EnvironmentIsTheCurrentOneWithTheGivenEntries) {
  SetEnv("VELMO_SUBPROCESS_KEPT", "kept");
  SetEnv("VELMO_SUBPROCESS_REPLACED", "old");
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"VELMO_SUBPROCESS_KEPT", {}, "kept"},
      {"VELMO_SUBPROCESS_REPLACED", {{"VELMO_SUBPROCESS_REPLACED", "new"}}, "new"},
      {"VELMO_SUBPROCESS_ADDED", {{"VELMO_SUBPROCESS_ADDED", "a b=c"}}, "a b=c"},
      {"VELMO_SUBPROCESS_MISSING", {}, "<unset>"},
#ifdef _WIN32
      // Windows names are one name whatever their case: a second entry would leave the child either value.
      {"VELMO_SUBPROCESS_REPLACED", {{"velmo_subprocess_replaced", "lower"}}, "lower"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.want);
    ProcessResult run = RunProcess({kChild, "env", c.name}, c.env);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, c.want);
  }
  UnsetEnv("VELMO_SUBPROCESS_KEPT");
  UnsetEnv("VELMO_SUBPROCESS_REPLACED");
}

TEST(RunProcessTest, ExitStatusAndBothOutputsComeBack) {
  for (int code : {0, 3, 255}) {
    SCOPED_TRACE(code);
    ProcessResult run = RunProcess({kChild, "exit", std::to_string(code)});
    EXPECT_EQ(run.exit_code, code);
    EXPECT_EQ(run.term_signal, 0);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.out, "out");
    EXPECT_EQ(run.err, "err");
  }

  // Far more than a pipe holds, on both outputs in turns: a parent that read one output to its end before the
  // other would leave the child blocked on the full one until the time-out.
  constexpr size_t kSize = 1 << 20;
  ProcessResult run = RunProcess({kChild, "flood", std::to_string(kSize)});
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.size(), kSize);
  EXPECT_EQ(run.err.size(), kSize);
  EXPECT_EQ(run.out.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(run.err.find_first_not_of('e'), std::string::npos);

  TempDir dir;
  ProcessResult missing = RunProcess({dir.path() + "/missing"});
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_FALSE(missing.timed_out);
}

TEST(RunProcessTest, AProcessPastItsBoundIsKilled) {
  // The child waits up to a minute for an interrupt that never comes.
  ProcessResult run = RunProcess({kChild, "lines"}, {}, 500ms);
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_EQ(run.term_signal, 9);
}

TEST(RunProcessTest, KillSelfEndsAtOnceWithoutFlushing) {
  ProcessResult run = RunProcess({kChild, "killself"});
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.out, "");
#ifdef _WIN32
  EXPECT_EQ(run.exit_code, 137);
#else
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_EQ(run.term_signal, SIGKILL);
#endif
}

TEST(ChildProcessTest, ReadsLinesAndIsInterrupted) {
  ChildProcess child({kChild, "lines"});
  ASSERT_GT(child.pid(), 0);
  // The child writes text lines, which end in "\r\n" on Windows.
  std::string line;
  ASSERT_TRUE(child.ReadLine(&line));
  EXPECT_EQ(line, "one");
  ASSERT_TRUE(child.ReadLine(&line));
  EXPECT_EQ(line, "two");
  // Nothing more comes before the interrupt; the read given up must not lose what comes later.
  EXPECT_FALSE(child.ReadLine(&line, 200ms));
  EXPECT_TRUE(child.Exists());
  EXPECT_EQ(FindChildProcess(CurrentProcessId(), "velmo_child"), child.pid());
  EXPECT_EQ(FindChildProcess(CurrentProcessId(), "velmo_child", child.pid()), 0);

  child.Signal(SIGINT);
#ifdef _WIN32
  // Without a console to carry the Ctrl+Break (a test program under wine has none), the interrupt ends the child.
  if (!child.ReadLine(&line)) {
    EXPECT_EQ(child.Wait(), -1);
    EXPECT_FALSE(child.Exists());
    return;
  }
#else
  ASSERT_TRUE(child.ReadLine(&line));
#endif
  EXPECT_EQ(line, "interrupted");
  EXPECT_EQ(child.Wait(), 5);
  EXPECT_FALSE(child.Exists());
  EXPECT_FALSE(child.ReadLine(&line));  // end of output
}

TEST(ChildProcessTest, KillAndTerminationEndTheProcessWithoutAStatus) {
  for (bool kill : {true, false}) {
    SCOPED_TRACE(kill ? "Kill" : "SIGTERM");
    ChildProcess child({kChild, "lines"});
    ASSERT_TRUE(child.WaitForLine("two"));
    if (kill)
      child.Kill();
    else
      child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(), -1);
    EXPECT_FALSE(child.Exists());
  }
}

TEST(TempDirTest, FreshEmptyAndRemovedWithWhatItHolds) {
  std::string removed;
  {
    TempDir a, b;
    ASSERT_FALSE(a.path().empty());
    EXPECT_NE(a.path(), b.path());
    ASSERT_TRUE(fs::is_directory(a.path()));
    EXPECT_TRUE(fs::is_empty(a.path()));
    fs::create_directories(fs::path(a.path()) / "sub" / "deeper");
    fs::path file = fs::path(a.path()) / "sub" / "file";
    std::ofstream(file) << "x";
    // A read-only file is removed too (Windows refuses to delete one as it stands).
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    removed = a.path();
  }
  EXPECT_FALSE(fs::exists(removed));
}

TEST(PermissionBitsTest, ShowsWhetherAFileMayBeWritten) {
  TempDir dir;
  std::string file = dir.path() + "/file";
  std::ofstream(file) << "x";
  EXPECT_NE(PermissionBits(file) & 0200, 0u);
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(PermissionBits(file) & 0222, 0u);
  EXPECT_NE(PermissionBits(file) & 0400, 0u);
  EXPECT_EQ(PermissionBits(dir.path() + "/missing"), 0u);
}

TEST(FindProgramTest, LooksInEveryFolderOfThePath) {
  fs::path child(kChild);
#ifdef _WIN32
  const char kSeparator = ';';
#else
  const char kSeparator = ':';
#endif
  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  TempDir empty;
  SetEnv("PATH", (empty.path() + kSeparator + child.parent_path().string()).c_str());
  // Without its extension: Windows finds "velmo_child.exe" through the executable extensions.
  std::string found = FindProgram(child.stem().string());
  std::string none = FindProgram("velmo_no_such_program");
  if (old)
    SetEnv("PATH", saved.c_str());
  else
    UnsetEnv("PATH");

  ASSERT_FALSE(found.empty());
  EXPECT_EQ(RunProcess({found, "exit", "4"}).exit_code, 4);
  EXPECT_EQ(none, "");
}

TEST(PeakMemoryTest, CountsMemoryThatWasTouched) {
  constexpr long kSizeKiB = 128 * 1024;
  ASSERT_LT(PeakMemoryKiB(), kSizeKiB - 32 * 1024);
  std::vector<char> block(static_cast<size_t>(kSizeKiB) * 1024, 1);  // every page written
  EXPECT_GE(PeakMemoryKiB(), kSizeKiB);
  EXPECT_EQ(block[block.size() / 2], 1);
}

}  // namespace
}  // namespace base::testing
