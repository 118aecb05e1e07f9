// The self-updater task as the program runs it: a copy of a small program that runs the task is started in a
// temporary folder against a loopback release store, updates itself while it runs from its executable and has its
// node library loaded, and starts again.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/selfupdate/platform.h"
#include "app/selfupdate/swap.h"

#include "app/selfupdate/testing/fixtures.h"
#include "base/crypto.h"
#include "base/json.h"
#include "base/testing/subprocess.h"

namespace velmo::selfupdate {
namespace {

using testing::ArchiveEntry;
using testing::List;
using testing::Slurp;
using testing::WriteBytes;

// The installed program's files and the release's names on this platform.
#ifdef _WIN32
constexpr char kExe[] = "velmoapp.exe";
constexpr char kLib[] = "velmonetlibamd64.dll";
constexpr char kManifest[] = "/desktopapp/autoupdate/windows-amd64.json";
constexpr char kArchive[] = "/desktopapp/autoupdate/2.18.0/windows-amd64.zip";
constexpr char kArchiveFormat[] = "zip";
constexpr char kPlatform[] = "windows-amd64";
constexpr char kNewExe[] = "windows-amd64.exe";
// Windows cannot replace a running process with a fresh start of a program.
constexpr bool kRecoveryRestarts = false;
#else
constexpr char kExe[] = "velmoapp";
constexpr char kLib[] = "libvelmonet.so";
constexpr char kManifest[] = "/desktopapp/autoupdate/linux-amd64.json";
constexpr char kArchive[] = "/desktopapp/autoupdate/2.18.0/linux-amd64.tar.gz";
constexpr char kArchiveFormat[] = "tar.gz";
constexpr char kPlatform[] = "linux-amd64";
constexpr char kNewExe[] = "linux-amd64";
constexpr bool kRecoveryRestarts = true;
#endif

std::string P(const std::string& dir, std::string_view name) {
  return JoinPath(dir, name);
}

// A probe's output with its line ends as "\n" (the C run-time of Windows writes "\r\n" to a text stream).
std::string Lines(std::string text) {
  std::erase(text, '\r');
  return text;
}
std::string Out(const base::testing::ProcessResult& run) {
  return Lines(run.out);
}

// Every ".old" file left in `dir` is hidden: by its leading "." where that hides files, by its attribute on
// Windows.
void ExpectOldFilesHidden(const std::string& dir) {
  for (const std::string& name : List(dir)) {
    if (!name.ends_with(".old"))
      continue;
    EXPECT_TRUE(name.starts_with(".")) << name;
#ifdef _WIN32
    EXPECT_TRUE(testing::HasHiddenAttribute(P(dir, name))) << name;
#endif
  }
}

// `names` without the ".old" files.
std::vector<std::string> WithoutOld(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& name) { return name.ends_with(".old"); });
  return names;
}

// The log entries (one JSON object per line) in `err` whose "message" is `message`.
std::vector<base::Json> Entries(const std::string& err, const std::string& message) {
  std::vector<base::Json> out;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    auto j = base::JsonParse(err.substr(start, end - start));
    if (j && j->is_object() && j->value("message", "") == message)
      out.push_back(*j);
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return out;
}

class AutoupdateTest : public ::testing::Test {
 protected:
  AutoupdateTest() {
    WriteBytes(exe_, old_exe_, base::Permissions::kExecutable);
    WriteBytes(lib_, old_lib_, base::Permissions::kExecutable);
  }
  base::testing::ProcessResult Start(const std::string& store_url) {
    // The unpack folder goes under the test's own temporary folder.
    return base::testing::RunProcess({exe_, store_url}, {{"TMPDIR", tmp_.path()}, {"TMP", tmp_.path()}});
  }

  base::testing::TempDir tmp_;
  std::string app_ = P(tmp_.path(), "app");
  std::string exe_ = P(app_, kExe);
  std::string lib_ = P(app_, kLib);
  const std::string old_exe_ = Slurp(AUTOUPDATE_PROBE_PATH);
  const std::string old_lib_ = Slurp(VELMONET_PATH);
};

TEST_F(AutoupdateTest, InstallsTheNewerReleaseWhileRunningAndTheNextStartRuns) {
  // The new release is the same program and library with a marker appended, so both still load and are told
  // apart from the old ones.
  const std::string new_exe = old_exe_ + "\nrelease 2.18.0\n";
  const std::string new_lib = old_lib_ + "\nrelease 2.18.0\n";
  testing::LoopbackStore store;
  store.Put(kManifest, R"({"Version":"2.18.0","Sha256":")" + base::Base64Encode(base::Sha256(new_exe)) + R"("})");
  const std::string folder = std::string(kPlatform) + "/";
  store.Put(kArchive,
            testing::MakeArchive(kArchiveFormat, {{folder + kNewExe, new_exe, ArchiveEntry::Kind::kFile, 0755},
                                                  {folder + kLib, new_lib, ArchiveEntry::Kind::kFile, 0755}}));

  // The first start replaces the executable it runs from and the library it has loaded, and goes on running (it
  // calls into the library once more) until it ends normally.
  auto first = Start(store.BaseURL());
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(Out(first), "still running\n");
  auto installed = Entries(first.err, "update installed and waiting for application restart");
  ASSERT_EQ(installed.size(), 1u) << first.err;
  EXPECT_EQ(installed[0]["level"], "info");
  EXPECT_TRUE(Slurp(exe_) == new_exe);
  EXPECT_TRUE(Slurp(lib_) == new_lib);
  const std::vector<std::string> files = List(app_);
  EXPECT_EQ(WithoutOld(files), (std::vector<std::string>{"autoupdate", kExe, kLib}));
  ExpectOldFilesHidden(app_);
  if (kOldFilesOutliveTheUpdate) {
    // Files in use were renamed aside, and what a process runs from or has loaded cannot be removed: both stay,
    // whole and hidden, until the next start.
    EXPECT_EQ(files.size(), 5u);
    EXPECT_TRUE(Slurp(OldPathFor(exe_)) == old_exe_);
    EXPECT_TRUE(Slurp(OldPathFor(lib_)) == old_lib_);
  }

  // The next start runs the new pair and finds nothing newer; what the update left behind is gone.
  store.Put(kManifest, R"({"Version":"2.17.0","Sha256":")" + base::Base64Encode(base::Sha256(new_exe)) + R"("})");
  auto second = Start(store.BaseURL());
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(Out(second), "still running\n");
  EXPECT_EQ(List(app_), (std::vector<std::string>{"autoupdate", kExe, kLib}));
  EXPECT_TRUE(Slurp(exe_) == new_exe);
  EXPECT_TRUE(Slurp(lib_) == new_lib);
}

TEST_F(AutoupdateTest, UnreachableStoreIsLoggedAndTheProgramGoesOn) {
  std::string url;
  {
    testing::LoopbackStore gone;
    url = gone.BaseURL();
  }  // stopped: nothing listens on its port any more
  auto run = Start(url);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Out(run), "still running\n");
  auto failed = Entries(run.err, "update app");
  ASSERT_EQ(failed.size(), 1u) << run.err;
  EXPECT_EQ(failed[0]["level"], "error");
  EXPECT_TRUE(failed[0].contains("error"));
  EXPECT_TRUE(Slurp(lib_) == old_lib_);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++n;
  return n;
}

// The lines of `text` that start with `prefix`, without it.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.starts_with(prefix))
      out.push_back(line.substr(prefix.size()));
    start = end + 1;
  }
  return out;
}

// The program, running from its executable with its library loaded, ends abruptly at each step of putting an
// update of both in place; then it is started again. That start must run, finish or undo the update before
// anything else (starting afresh when it changed a file, where the system can), and leave the program and its
// library of one version.
TEST(SwapCrashTest, CrashAtAnyStepOfTheSwapIsRepairedByTheNextStart) {
  base::testing::TempDir tmp;
  // The old pair, copied into each program folder below, and the new pair: the same files with a marker
  // appended, so both still run.
  const std::string old_exe = Slurp(SWAP_PROBE_PATH);
  const std::string old_lib = Slurp(VELMONET_PATH);
  const std::string src = P(tmp.path(), std::string("unpacked/") + kPlatform);
  WriteBytes(P(src, kNewExe), old_exe + "\nrelease 2.18.0\n", base::Permissions::kExecutable);
  WriteBytes(P(src, kLib), old_lib + "\nrelease 2.18.0\n", base::Permissions::kExecutable);
  const std::string old_digests = base::Sha256(old_exe) + base::Sha256(old_lib);
  const std::string new_digests = base::Sha256(Slurp(P(src, kNewExe))) + base::Sha256(Slurp(P(src, kLib)));

  // Every step of the swap, in order. Where files in use are renamed aside, the running program's ".old" files
  // cannot be removed at the end and are hidden instead.
  const std::string exe = std::string(kExe), lib = std::string(kLib);
  auto app = [](const std::string& name) { return P("<app>", name); };
  std::vector<std::string> steps = {
      "read " + P("<src>", kNewExe),
      "write " + app("." + exe + ".new"),
      "read " + app(lib),
      "mode " + app(lib),
      "write " + app(lib + ".backup"),
      "chmod " + app(lib + ".backup"),
      "read " + P("<src>", kLib),
      "write " + app("." + lib + ".new"),
      "write " + app("." + exe + ".update.tmp"),
      "rename " + app("." + exe + ".update.tmp") + " -> " + app("." + exe + ".update"),
      "sync <app>",
      "aside " + app(exe) + " -> " + app("." + exe + ".old"),
      "rename " + app("." + exe + ".new") + " -> " + app(exe),
      "aside " + app(lib) + " -> " + app("." + lib + ".old"),
      "rename " + app("." + lib + ".new") + " -> " + app(lib),
      "sync <app>",
      "remove " + app("." + exe + ".update"),
      "remove " + app("." + exe + ".old"),
  };
  if (kOldFilesOutliveTheUpdate)
    steps.push_back("hide " + app("." + exe + ".old"));
  steps.push_back("remove " + app(lib + ".backup"));
  steps.push_back("remove " + app("." + lib + ".old"));
  if (kOldFilesOutliveTheUpdate)
    steps.push_back("hide " + app("." + lib + ".old"));

  auto install = [&](const std::string& dir) {
    WriteBytes(P(dir, kExe), old_exe, base::Permissions::kExecutable);
    WriteBytes(P(dir, kLib), old_lib, base::Permissions::kExecutable);
  };
  auto digests = [](const std::string& dir) {
    return base::Sha256(Slurp(P(dir, kExe))) + base::Sha256(Slurp(P(dir, kLib)));
  };

  {
    const std::string dir = P(tmp.path(), "clean");
    install(dir);
    auto run = base::testing::RunProcess({P(dir, kExe), "swap", "-1", src});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(LinesStartingWith(Out(run), "step "), steps);
    EXPECT_TRUE(digests(dir) == new_digests);
    ExpectOldFilesHidden(dir);
  }

  for (size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE("crash at " + steps[k]);
    const std::string dir = P(tmp.path(), "crash" + std::to_string(k));
    install(dir);
    auto crash = base::testing::RunProcess({P(dir, kExe), "swap", std::to_string(k), src});
    ASSERT_TRUE(crash.term_signal == 9 || crash.exit_code == 137) << "the swap ran past the step\n" << crash.err;

    if (!testing::Exists(P(dir, kExe)) || !testing::Exists(P(dir, kLib))) {
      // Only where files in use are renamed aside, and only between that rename and the next: the program
      // cannot start without its executable or its library, so nothing repairs this by itself. The journal
      // still lets a recovery finish the update.
      ASSERT_TRUE(kOldFilesOutliveTheUpdate);
      ASSERT_TRUE(steps[k] == "rename " + app("." + exe + ".new") + " -> " + app(exe) ||
                  steps[k] == "rename " + app("." + lib + ".new") + " -> " + app(lib));
      auto recovered = RecoverInterruptedUpdate(RealFileOps(), P(dir, kExe));
      ASSERT_TRUE(recovered.has_value()) << recovered.error().message();
      EXPECT_TRUE(digests(dir) == new_digests);
      continue;
    }
    const std::string before = digests(dir);

    auto run = base::testing::RunProcess({P(dir, kExe)});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Out(run), "ran, node running: 0\n");
    const std::string after = digests(dir);
    EXPECT_TRUE(after == old_digests || after == new_digests) << "a program and a library of different versions";
    EXPECT_FALSE(testing::Exists(JournalPathFor(P(dir, kExe))));
    ExpectOldFilesHidden(dir);
    // When the start changed a file, it went on as a fresh start of the repaired pair where the system can start
    // a program in place of the running process; elsewhere the repaired pair runs from the next start.
    const bool restarts = after != before && kRecoveryRestarts;
    EXPECT_EQ(Count(Lines(run.err), "probe starting\n"), restarts ? 2u : 1u) << run.err;
  }
}

}  // namespace
}  // namespace velmo::selfupdate
