// The self-updater task as the program runs it: a copy of a small program that runs the task is started in a
// temporary folder against a loopback release store, updates itself while it runs from its executable and has its
// node library loaded, and starts again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/selfupdate/platform.h"
#include "app/selfupdate/swap.h"

#include "app/selfupdate/testing/fixtures.h"
#include "base/crypto.h"
#include "base/files.h"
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

// The files of an installed program with its update folder, sorted as `List` gives them.
std::vector<std::string> Installed() {
  std::vector<std::string> names = {"autoupdate", kExe, kLib};
  std::sort(names.begin(), names.end());
  return names;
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
  EXPECT_EQ(WithoutOld(files), Installed());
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
  EXPECT_EQ(List(app_), Installed());
  EXPECT_TRUE(Slurp(exe_) == new_exe);
  EXPECT_TRUE(Slurp(lib_) == new_lib);
}

#ifdef _WIN32
// On Linux the development stack serves this release, and release_store_test installs it the same way.
//
// The release the packing step made from this build's program, served as the release store serves it, is
// installed by the self-updater of the version before it: the program in place is the built one, byte for byte.
TEST_F(AutoupdateTest, InstallsTheReleaseThePackingStepMade) {
  const std::string manifest_path = P(NEXT_RELEASE_DIR, std::string("autoupdate/") + kPlatform + ".json");
  const std::string manifest = Slurp(manifest_path);
  auto info = base::JsonParse(manifest);
  ASSERT_TRUE(info.has_value() && info->is_object()) << manifest;
  const std::string version = info->value("Version", "");
  ASSERT_FALSE(version.empty()) << manifest;
  testing::LoopbackStore store;
  store.Put(kManifest, manifest);
  store.Put("/desktopapp/autoupdate/" + version + "/" + kPlatform + "." + kArchiveFormat,
            Slurp(P(NEXT_RELEASE_DIR, "autoupdate/" + version + "/" + kPlatform + "." + kArchiveFormat)));

  auto run = Start(store.BaseURL());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Out(run), "still running\n");
  ASSERT_EQ(Entries(run.err, "update installed and waiting for application restart").size(), 1u) << run.err;
  EXPECT_TRUE(Slurp(exe_) == Slurp(VELMOAPP_PATH));
  EXPECT_TRUE(Slurp(lib_) == old_lib_);
  EXPECT_EQ(WithoutOld(List(app_)), Installed());
}
#endif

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

#ifndef _WIN32
// A system-wide install: the program's folder is not the user's. The run stops before it asks the store anything,
// changes nothing, and the log says once why, naming the folder it could not write.
TEST_F(AutoupdateTest, ProgramFolderTheUserCannotWriteIsLoggedOnceAndLeftAlone) {
  testing::LoopbackStore store;
  store.Put(kManifest, R"({"Version":"2.18.0","Sha256":")" + base::Base64Encode(base::Sha256("new")) + R"("})");
  std::filesystem::permissions(base::PathFromUtf8(app_),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                   std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                   std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  std::vector<std::string> command = {exe_, store.BaseURL()};
  if (base::testing::RunningAsSuperuser()) {
    // Permissions do not hold for the superuser: the program runs as an ordinary user, who may reach the folder.
    std::filesystem::permissions(base::PathFromUtf8(tmp_.path()), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  }
  auto run = base::testing::RunProcess(command, {{"TMPDIR", tmp_.path()}});
  std::filesystem::permissions(base::PathFromUtf8(app_), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Out(run), "still running\n");
  auto failed = Entries(run.err, "update app");
  ASSERT_EQ(failed.size(), 1u) << run.err;
  EXPECT_EQ(failed[0]["level"], "error");
  EXPECT_EQ(failed[0]["error"], "mkdir " + P(app_, "autoupdate") + ": Permission denied") << run.err;
  EXPECT_TRUE(store.Requests().empty());
  std::vector<std::string> files = {kExe, kLib};
  std::sort(files.begin(), files.end());
  EXPECT_EQ(List(app_), files);
  EXPECT_TRUE(Slurp(exe_) == old_exe_);
}
#endif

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

// A program folder holding a copy of the swap probe and the node library, which the probe runs a swap of, and a
// new pair beside it: the same files with a marker appended, so both still run.
class SwapCrashTest : public ::testing::Test {
 protected:
  SwapCrashTest() {
    WriteBytes(P(old_, kExe), old_exe_, base::Permissions::kExecutable);
    WriteBytes(P(old_, kLib), old_lib_, base::Permissions::kExecutable);
    WriteBytes(P(src_, kNewExe), old_exe_ + "\nrelease 2.18.0\n", base::Permissions::kExecutable);
    WriteBytes(P(src_, kLib), old_lib_ + "\nrelease 2.18.0\n", base::Permissions::kExecutable);
  }

  // A fresh program folder named `name` with the old pair, linked from one copy: the swap never writes into an
  // installed file, it only renames names.
  std::string Install(const std::string& name) {
    const std::string dir = P(tmp_.path(), name);
    std::filesystem::create_directories(base::PathFromUtf8(dir));
    for (const char* file : {kExe, kLib})
      std::filesystem::create_hard_link(base::PathFromUtf8(P(old_, file)), base::PathFromUtf8(P(dir, file)));
    return dir;
  }
  // The program in `dir` swaps its own files for the new pair and ends abruptly at operation `step` (-1: never).
  base::testing::ProcessResult Swap(const std::string& dir, int step) {
    return base::testing::RunProcess({P(dir, kExe), "swap", std::to_string(step), src_});
  }
  static bool Crashed(const base::testing::ProcessResult& run) { return run.term_signal == 9 || run.exit_code == 137; }
  static std::string Digests(const std::string& dir) {
    return base::Sha256(Slurp(P(dir, kExe))) + base::Sha256(Slurp(P(dir, kLib)));
  }
  static std::string App(const std::string& name) { return P("<app>", name); }

  // Every step of the swap, in order, as the probe writes them. Where files in use are renamed aside, the running
  // program's ".old" files cannot be removed at the end and are hidden instead.
  static std::vector<std::string> Steps() {
    const std::string exe = kExe, lib = kLib;
    std::vector<std::string> steps = {
        "read " + P("<src>", kNewExe),
        "write " + App("." + exe + ".new"),
        "read " + App(lib),
        "mode " + App(lib),
        "write " + App(lib + ".backup"),
        "chmod " + App(lib + ".backup"),
        "read " + P("<src>", kLib),
        "write " + App("." + lib + ".new"),
        "write " + App("." + exe + ".update.tmp"),
        "rename " + App("." + exe + ".update.tmp") + " -> " + App("." + exe + ".update"),
        "sync <app>",
        "aside " + App(exe) + " -> " + App("." + exe + ".old"),
        "rename " + App("." + exe + ".new") + " -> " + App(exe),
        "aside " + App(lib) + " -> " + App("." + lib + ".old"),
        "rename " + App("." + lib + ".new") + " -> " + App(lib),
        "sync <app>",
        "remove " + App("." + exe + ".update"),
        "remove " + App("." + exe + ".old"),
    };
    if (kOldFilesOutliveTheUpdate)
      steps.push_back("hide " + App("." + exe + ".old"));
    steps.push_back("remove " + App(lib + ".backup"));
    steps.push_back("remove " + App("." + lib + ".old"));
    if (kOldFilesOutliveTheUpdate)
      steps.push_back("hide " + App("." + lib + ".old"));
    return steps;
  }

  base::testing::TempDir tmp_;
  const std::string old_exe_ = Slurp(SWAP_PROBE_PATH);
  const std::string old_lib_ = Slurp(VELMONET_PATH);
  const std::string old_ = P(tmp_.path(), "old");
  const std::string src_ = P(tmp_.path(), std::string("unpacked/") + kPlatform);
  const std::string old_digests_ = base::Sha256(old_exe_) + base::Sha256(old_lib_);
  const std::string new_digests_ =
      base::Sha256(old_exe_ + "\nrelease 2.18.0\n") + base::Sha256(old_lib_ + "\nrelease 2.18.0\n");
};

// The program, running from its executable with its library loaded, ends abruptly at each step of putting an
// update of both in place; then it is started again. That start must run, finish or undo the update before
// anything else (starting afresh when it changed a file, where the system can), and leave the program and its
// library of one version.
TEST_F(SwapCrashTest, CrashAtAnyStepOfTheSwapIsRepairedByTheNextStart) {
  const std::vector<std::string> steps = Steps();
  {
    const std::string dir = Install("clean");
    auto run = Swap(dir, -1);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(LinesStartingWith(Out(run), "step "), steps);
    EXPECT_TRUE(Digests(dir) == new_digests_);
    ExpectOldFilesHidden(dir);
  }

  for (size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE("crash at " + steps[k]);
    const std::string dir = Install("crash" + std::to_string(k));
    auto crash = Swap(dir, static_cast<int>(k));
    ASSERT_TRUE(Crashed(crash)) << "the swap ran past the step\n" << crash.err;

    if (!testing::Exists(P(dir, kExe)) || !testing::Exists(P(dir, kLib))) {
      // Only where files in use are renamed aside, and only between that rename and the next: the program
      // cannot start without its executable or its library, so nothing repairs this by itself. The journal
      // still lets a recovery finish the update.
      ASSERT_TRUE(kOldFilesOutliveTheUpdate);
      const std::string exe = kExe, lib = kLib;
      ASSERT_TRUE(steps[k] == "rename " + App("." + exe + ".new") + " -> " + App(exe) ||
                  steps[k] == "rename " + App("." + lib + ".new") + " -> " + App(lib));
      auto recovered = RecoverInterruptedUpdate(RealFileOps(), P(dir, kExe));
      ASSERT_TRUE(recovered.has_value()) << recovered.error().message();
      EXPECT_TRUE(Digests(dir) == new_digests_);
      continue;
    }
    const std::string before = Digests(dir);

    auto run = base::testing::RunProcess({P(dir, kExe)});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Out(run), "ran, node running: 0\n");
    const std::string after = Digests(dir);
    EXPECT_TRUE(after == old_digests_ || after == new_digests_) << "a program and a library of different versions";
    EXPECT_FALSE(testing::Exists(JournalPathFor(P(dir, kExe))));
    ExpectOldFilesHidden(dir);
    // When the start changed a file, it went on as a fresh start of the repaired pair where the system can start
    // a program in place of the running process; elsewhere the repaired pair runs from the next start.
    const bool restarts = after != before && kRecoveryRestarts;
    EXPECT_EQ(Count(Lines(run.err), "probe starting\n"), restarts ? 2u : 1u) << run.err;
  }
}

// The program swapped its executable and ended before its library; the library's new file was then damaged, so
// the next start, which runs from the new executable, must put the old executable back in place of the one it
// runs from.
TEST_F(SwapCrashTest, RecoveryRollsBackTheExecutableTheProgramRunsFrom) {
  const std::vector<std::string> steps = Steps();
  const std::string lib = kLib;
  const auto at = std::find(steps.begin(), steps.end(), "aside " + App(lib) + " -> " + App("." + lib + ".old"));
  ASSERT_NE(at, steps.end());
  const std::string dir = Install("app");
  ASSERT_TRUE(Crashed(Swap(dir, static_cast<int>(at - steps.begin()))));
  ASSERT_TRUE(Slurp(P(dir, kExe)) == Slurp(P(src_, kNewExe)));
  const std::string new_lib = P(dir, "." + lib + ".new");
  WriteBytes(new_lib, Slurp(new_lib).substr(0, 3));

  auto run = base::testing::RunProcess({P(dir, kExe)});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Out(run), "ran, node running: 0\n");
  EXPECT_TRUE(Digests(dir) == old_digests_);
  EXPECT_FALSE(testing::Exists(JournalPathFor(P(dir, kExe))));
  for (const std::string& name : List(dir))
    EXPECT_FALSE(name.ends_with(".backup") || name.ends_with(".old")) << name;
}

}  // namespace
}  // namespace velmo::selfupdate
