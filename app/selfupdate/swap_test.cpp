#include "app/selfupdate/swap.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "app/selfupdate/platform.h"
#include "app/selfupdate/testing/fixtures.h"
#include "base/crypto.h"
#include "base/testing/subprocess.h"

namespace velmo::selfupdate {
namespace {

using testing::Exists;
using testing::FaultyFileOps;
using testing::List;
using testing::Slurp;
using testing::WriteBytes;

// Paths as the engine forms them, with the platform's separator.
std::string P(const std::string& dir, std::string_view name) {
  return JoinPath(dir, name);
}

// An installed program (executable and two extra files) and an unpacked update beside it.
struct Install {
  base::testing::TempDir tmp;
  std::string app = P(tmp.path(), "app");
  std::string exe = P(app, "velmoapp");
  std::string src = P(tmp.path(), "unpacked/linux-amd64");
  std::string new_exe = P(src, "linux-amd64");
  std::vector<std::string> extras = {"libvelmonet.so", "libextra.so"};

  Install() {
    WriteBytes(exe, "old program", base::Permissions::kExecutable);
    WriteBytes(app + "/libvelmonet.so", "old library", base::Permissions::kShared);
    WriteBytes(app + "/libextra.so", "old extra", base::Permissions::kOwnerOnly);
    WriteBytes(new_exe, "new program", base::Permissions::kExecutable);
    WriteBytes(src + "/libvelmonet.so", "new library", base::Permissions::kShared);
    WriteBytes(src + "/libextra.so", "new extra", base::Permissions::kShared);
  }

  // "old", "new", or "mixed: ..." when the installed files belong to different versions.
  std::string State() const {
    const std::string e = Slurp(exe), l = Slurp(app + "/libvelmonet.so"), x = Slurp(app + "/libextra.so");
    if (e == "old program" && l == "old library" && x == "old extra")
      return "old";
    if (e == "new program" && l == "new library" && x == "new extra")
      return "new";
    return "mixed: " + e + " / " + l + " / " + x;
  }
};

// How a file is set aside before the new one takes its name: by a second name (Linux), or by renaming it, as
// where a file in use cannot be replaced under its name.
enum class AsideBy { kLink, kRename };

FaultyFileOps MakeOps(AsideBy aside, int fail_at = -1) {
  FaultyFileOps ops(fail_at);
  if (aside == AsideBy::kRename)
    ops.RenameAside();
  return ops;
}

void AnyFailingStepLeavesAllOldOrAllNew(AsideBy aside);

TEST(SwapTest, ReplacesProgramAndExtrasAndCleansUp) {
  Install in;
  WriteBytes(P(in.app, ".velmoapp.old"), "set aside by an earlier update");
  FaultyFileOps ops;
  auto st = ReplaceInstalled(ops, in.new_exe, in.exe, in.src, in.extras);
  ASSERT_TRUE(st.has_value()) << st.error().message();
  EXPECT_EQ(in.State(), "new");
  EXPECT_EQ(List(in.app), (std::vector<std::string>{"libextra.so", "libvelmonet.so", "velmoapp"}));

  // The earlier ".old" went before the installed executable was set aside in its place.
  const auto& log = ops.log();
  auto at = [&](const std::string& entry) { return std::find(log.begin(), log.end(), entry) - log.begin(); };
  const std::string old_path = P(in.app, ".velmoapp.old");
  EXPECT_LT(at("remove " + old_path), at("aside " + in.exe + " -> " + old_path));
}

TEST(SwapTest, AnyFailingStepLeavesAllOldOrAllNew) {
  for (AsideBy aside : {AsideBy::kLink, AsideBy::kRename}) {
    SCOPED_TRACE(aside == AsideBy::kLink ? "set aside by linking" : "set aside by renaming");
    AnyFailingStepLeavesAllOldOrAllNew(aside);
  }
}

void AnyFailingStepLeavesAllOldOrAllNew(AsideBy aside) {
  int runs_with_fault = 0;
  for (int fail_at = 0;; ++fail_at) {
    SCOPED_TRACE("failing step " + std::to_string(fail_at));
    Install in;
    FaultyFileOps ops = MakeOps(aside, fail_at);
    auto st = ReplaceInstalled(ops, in.new_exe, in.exe, in.src, in.extras);
    if (!ops.failed()) {
      // Every step has failed once; this run had no fault.
      ASSERT_TRUE(st.has_value()) << st.error().message();
      EXPECT_EQ(in.State(), "new");
      break;
    }
    ++runs_with_fault;
    const std::string failed_step = ops.log()[static_cast<size_t>(fail_at)];
    SCOPED_TRACE(failed_step);
    if (st.has_value()) {
      // Only clean-up steps may fail without failing the installation (flushing the folder before the journal
      // goes is one: the journal then stays for the next start).
      EXPECT_EQ(in.State(), "new");
      EXPECT_TRUE(failed_step.starts_with("remove ") || failed_step.starts_with("hide ") ||
                  failed_step.starts_with("sync "))
          << failed_step;
    } else {
      EXPECT_EQ(in.State(), "old");
      const std::string& text = st.error().message();
      EXPECT_TRUE(text.starts_with("cannot replaceFileFromStream. Err: ") ||
                  text.starts_with("failed to create backup for " + in.app + kPathSeparator) ||
                  text.starts_with("failed to replace " + in.app + kPathSeparator))
          << text;
    }
    // A failed run leaves no backup behind, and no journal unless removing it was what failed: the files are
    // consistent already.
    if (!st.has_value()) {
      for (const std::string& name : List(in.app)) {
        EXPECT_FALSE(name.ends_with(".backup")) << name;
        if (!failed_step.starts_with("sync ") && !failed_step.starts_with("remove " + P(in.app, ".velmoapp.update"))) {
          EXPECT_FALSE(name.ends_with(".update")) << name;
        }
      }
    }
    // Whatever the run left, the next start keeps the files as they are and clears the journal.
    const std::string before = in.State();
    auto recovered = RecoverInterruptedUpdate(RealFileOps(), in.exe);
    ASSERT_TRUE(recovered.has_value()) << recovered.error().message();
    EXPECT_EQ(in.State(), before);
    EXPECT_FALSE(Exists(JournalPathFor(in.exe)));
  }
  EXPECT_GT(runs_with_fault, 20);
}

TEST(SwapTest, ErrorTextsNameTheFailedFile) {
  struct Case {
    std::string failing;  // the first step starting with this fails
    std::string want;     // expected prefix of the error, with "<tmp>" for the temporary folder
  } cases[] = {
      // "/" stands for the platform's separator
      {"read <tmp>/unpacked", "cannot replaceFileFromStream. Err: cannot read file before replace : " +
                                  std::string("<tmp>/unpacked/linux-amd64/linux-amd64, File: <tmp>/unpacked/")},
      {"write <tmp>/app/.velmoapp.new",
       "cannot replaceFileFromStream. Err: injected failure of write, File: <tmp>/unpacked/linux-amd64/linux-amd64"},
      {"aside <tmp>/app/velmoapp ", "cannot replaceFileFromStream. Err: injected failure of aside, File: "},
      {"write <tmp>/app/.velmoapp.update", "cannot replaceFileFromStream. Err: injected failure of write, File: "},
      {"write <tmp>/app/libextra.so.backup", "failed to create backup for <tmp>/app/libextra.so: injected"},
      {"read <tmp>/unpacked/linux-amd64/libextra.so",
       "failed to replace <tmp>/app/libextra.so: cannot read file before replace : "
       "<tmp>/unpacked/linux-amd64/libextra.so"},
      {"rename <tmp>/app/.libvelmonet.so.new",
       "failed to replace <tmp>/app/libvelmonet.so: injected failure of rename"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    Install fresh;
    auto fill = [&](std::string s) {
      for (size_t pos; (pos = s.find("<tmp>")) != std::string::npos;)
        s.replace(pos, 5, fresh.tmp.path());
      std::replace(s.begin(), s.end(), '/', kPathSeparator);
      return s;
    };
    FaultyFileOps ops;
    ops.FailFirst(fill(c.failing));
    auto st = ReplaceInstalled(ops, fresh.new_exe, fresh.exe, fresh.src, fresh.extras);
    ASSERT_FALSE(st.has_value());
    EXPECT_TRUE(st.error().message().starts_with(fill(c.want))) << st.error().message();
    EXPECT_EQ(fresh.State(), "old");
  }
}

// A file system whose first rename waits until the test lets it go on.
class GatedFileOps final : public FileOps {
 public:
  base::Result<std::string> ReadFile(const std::string& path) override { return RealFileOps().ReadFile(path); }
  base::Status WriteFile(const std::string& path, std::string_view data, FileMode mode) override {
    return RealFileOps().WriteFile(path, data, mode);
  }
  base::Status Rename(const std::string& from, const std::string& to) override {
    std::unique_lock lock(mu_);
    if (!entered_) {
      entered_ = true;
      cv_.notify_all();
      cv_.wait(lock, [this] { return released_; });
    }
    lock.unlock();
    return RealFileOps().Rename(from, to);
  }
  base::Status SetAside(const std::string& path, const std::string& aside) override {
    return RealFileOps().SetAside(path, aside);
  }
  base::Status SyncDir(const std::string& dir) override { return RealFileOps().SyncDir(dir); }
  base::Status Remove(const std::string& path) override { return RealFileOps().Remove(path); }
  bool Exists(const std::string& path) override { return RealFileOps().Exists(path); }
  base::Result<FileMode> Mode(const std::string& path) override { return RealFileOps().Mode(path); }
  base::Status Chmod(const std::string& path, FileMode mode) override { return RealFileOps().Chmod(path, mode); }
  base::Status Hide(const std::string& path) override { return RealFileOps().Hide(path); }

  bool WaitEntered() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [this] { return entered_; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool released_ = false;
};

TEST(SwapTest, EndingTheProcessWaitsForARunningSwap) {
  Install in;
  GatedFileOps ops;
  std::thread swap([&] {
    base::MutexLock lock(SwapMutex());
    ASSERT_TRUE(ReplaceInstalled(ops, in.new_exe, in.exe, in.src, in.extras).has_value());
  });
  ASSERT_TRUE(ops.WaitEntered());

  // What the program's exit would see once WaitForSwaps returns.
  std::promise<std::string> seen;
  auto seen_future = seen.get_future();
  std::thread exiting([&] {
    WaitForSwaps();
    seen.set_value(in.State());
  });
  // While the swap is held up, WaitForSwaps must not return. (A wrong implementation would return at once; the
  // bound below only decides how long we give it to show that.)
  EXPECT_EQ(seen_future.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ops.Release();
  swap.join();
  exiting.join();
  EXPECT_EQ(seen_future.get(), "new");
}

TEST(SwapTest, FailedRecoveryReportsBothErrors) {
  base::testing::TempDir dir;
  const std::string dest = P(dir.path(), "velmoapp");
  WriteBytes(dest, "old");
  // Where the file is renamed aside, its name is empty until ".new" is renamed in. Steps: 0 write ".new", 1 set
  // dest aside as ".old" (no earlier ".old" to remove), 2 rename ".new" onto dest, 3 rename ".old" back.
  FaultyFileOps ops = MakeOps(AsideBy::kRename, 2);
  ops.FailAlso(3);
  auto st = SwapIn(ops, "new", dest);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(),
            "update and recovery errors: \"injected failure of rename\" \"injected failure of rename\"");
  EXPECT_EQ(Slurp(dir.path() + "/.velmoapp.old"), "old");
}

TEST(SwapTest, LeftOldFilesAreRemovedOnlyWithoutAJournal) {
  for (bool journal : {false, true}) {
    SCOPED_TRACE(journal ? "with a journal" : "without a journal");
    Install in;
    const std::vector<std::string> old_files = {P(in.app, ".velmoapp.old"), P(in.app, ".libvelmonet.so.old"),
                                                P(in.app, ".libextra.so.old")};
    for (const std::string& path : old_files)
      WriteBytes(path, "left by an earlier update");
    if (journal)
      WriteBytes(JournalPathFor(in.exe), "velmo update journal 1\n", base::Permissions::kShared);
    FaultyFileOps ops;
    RemoveLeftOldFiles(ops, in.exe, {"libvelmonet.so"});
    EXPECT_EQ(in.State(), "old");
    // Only the executable's and the named extra file's; with a journal they may still be needed to undo an update.
    EXPECT_EQ(Exists(old_files[0]), journal);
    EXPECT_EQ(Exists(old_files[1]), journal);
    EXPECT_TRUE(Exists(old_files[2]));
  }
}

#ifndef _WIN32  // the crashes are run in forked copies of the test, which Windows cannot make

// The steps of a whole swap of `Install`'s files, as `FaultyFileOps` records them, with "<app>" for the
// program's folder.
std::vector<std::string> SwapSteps(AsideBy aside) {
  Install in;
  FaultyFileOps ops = MakeOps(aside);
  EXPECT_TRUE(ReplaceInstalled(ops, in.new_exe, in.exe, in.src, in.extras).has_value());
  std::vector<std::string> steps = ops.log();
  for (std::string& step : steps) {
    for (size_t at; (at = step.find(in.app)) != std::string::npos;)
      step.replace(at, in.app.size(), "<app>");
  }
  return steps;
}

// Runs the swap in a child process that is killed at step `crash_at`; whether it died there.
bool SwapDiesAt(const Install& in, AsideBy aside, int crash_at) {
  return base::testing::RunForked([&] {
           FaultyFileOps ops = MakeOps(aside);
           ops.CrashAt(crash_at);
           (void)ReplaceInstalled(ops, in.new_exe, in.exe, in.src, in.extras);  // crashes
           return std::string();
         })
      .killed;
}

TEST(SwapTest, CrashAtAnyStepIsFinishedOrUndoneAtTheNextStart) {
  for (AsideBy aside : {AsideBy::kLink, AsideBy::kRename}) {
    SCOPED_TRACE(aside == AsideBy::kLink ? "set aside by linking" : "set aside by renaming");
    const std::vector<std::string> steps = SwapSteps(aside);
    ASSERT_GT(steps.size(), 20u);
    const auto journal_removed =
        std::find_if(steps.begin(), steps.end(),
                     [](const std::string& s) { return s == "remove <app>/.velmoapp.update"; }) -
        steps.begin();
    ASSERT_LT(journal_removed, static_cast<long>(steps.size()));
    for (size_t k = 0; k < steps.size(); ++k) {
      SCOPED_TRACE("crash at " + steps[k]);
      Install in;
      ASSERT_TRUE(SwapDiesAt(in, aside, static_cast<int>(k)));
      const std::string journal = JournalPathFor(in.exe);
      const bool journaled = Exists(journal);
      if (aside == AsideBy::kLink) {
        // With a second name set aside, a name of the program is never missing, so there is always a next start.
        EXPECT_TRUE(Exists(in.exe) && Exists(in.app + "/libvelmonet.so") && Exists(in.app + "/libextra.so"));
      }

      // The next start: once the journal exists every ".new" is complete, so the update is finished.
      FaultyFileOps ops = MakeOps(aside);
      auto recovered = RecoverInterruptedUpdate(ops, in.exe);
      ASSERT_TRUE(recovered.has_value()) << recovered.error().message();
      const bool finished = static_cast<long>(k) > journal_removed;
      EXPECT_EQ(in.State(), journaled || finished ? "new" : "old");
      EXPECT_FALSE(Exists(journal));
      if (journaled) {
        for (const std::string& name : List(in.app))
          EXPECT_FALSE(name.ends_with(".backup") || name.ends_with(".new") || name.ends_with(".old")) << name;
      }
      // Recovering again finds nothing to do, and the next update goes through over whatever was left.
      auto again = RecoverInterruptedUpdate(ops, in.exe);
      ASSERT_TRUE(again.has_value());
      EXPECT_FALSE(*again);
      ASSERT_TRUE(ReplaceInstalled(ops, in.new_exe, in.exe, in.src, in.extras).has_value());
      EXPECT_EQ(in.State(), "new");
    }
  }
}

TEST(SwapTest, RecoveryRollsBackWhenANewFileIsNotWhole) {
  auto hex = [](const std::string& data) { return base::HexEncode(base::Sha256(data)); };
  const std::vector<std::string> steps = SwapSteps(AsideBy::kLink);
  auto step = [&](const std::string& prefix) {
    auto it = std::find_if(steps.begin(), steps.end(), [&](const std::string& s) { return s.starts_with(prefix); });
    EXPECT_NE(it, steps.end()) << prefix;
    return static_cast<int>(it - steps.begin());
  };
  struct Case {
    const char* name;
    std::string crash_at;  // the first step starting with this
    std::string damaged;   // a ".new" file cut short before the next start, or empty
    bool remove = false;   // the ".new" file is gone instead
    std::string want;
    bool changed;
  } cases[] = {
      {"nothing swapped yet, all new files whole", "aside <app>/velmoapp ", "", false, "new", true},
      {"nothing swapped yet, the program's new file cut", "aside <app>/velmoapp ", ".velmoapp.new", false, "old",
       false},
      {"program swapped, a library's new file cut", "aside <app>/libextra.so ", ".libextra.so.new", false, "old", true},
      {"program swapped, a library's new file gone", "aside <app>/libvelmonet.so ", ".libvelmonet.so.new", true, "old",
       true},
      {"program swapped, the rest whole", "aside <app>/libvelmonet.so ", "", false, "new", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install in;
    ASSERT_TRUE(SwapDiesAt(in, AsideBy::kLink, step(c.crash_at)));
    // The journal names each file with the digest of its new content.
    EXPECT_EQ(Slurp(JournalPathFor(in.exe)), "velmo update journal 1\n" + hex("new program") + " velmoapp\n" +
                                                 hex("new library") + " libvelmonet.so\n" + hex("new extra") +
                                                 " libextra.so\n");
    if (!c.damaged.empty()) {
      const std::string path = in.app + "/" + c.damaged;
      if (c.remove) {
        std::error_code ec;
        ASSERT_TRUE(std::filesystem::remove(path, ec)) << ec.message();
      } else {
        WriteBytes(path, Slurp(path).substr(0, 3));
      }
    }
    auto recovered = RecoverInterruptedUpdate(RealFileOps(), in.exe);
    ASSERT_TRUE(recovered.has_value()) << recovered.error().message();
    EXPECT_EQ(*recovered, c.changed);
    EXPECT_EQ(in.State(), c.want);
    EXPECT_EQ(List(in.app), (std::vector<std::string>{"libextra.so", "libvelmonet.so", "velmoapp"}));
  }
}
#endif

TEST(SwapTest, UnreadableJournalChangesNothing) {
  const std::string digest = base::HexEncode(base::Sha256("new program"));
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"another format", "velmo update journal 2\n" + digest + " velmoapp\n", "bad update journal: unknown format"},
      {"no files", "velmo update journal 1\n", "bad update journal: no files"},
      {"cut short", "velmo update journal 1\n" + digest + " velmo", "bad update journal: unterminated line"},
      {"short digest", "velmo update journal 1\n" + digest.substr(2) + " velmoapp\n",
       "bad update journal: malformed line"},
      {"digest not hex", "velmo update journal 1\n" + std::string(64, 'g') + " velmoapp\n",
       "bad update journal: malformed line"},
      {"name outside the folder", "velmo update journal 1\n" + digest + " ../velmoapp\n",
       "bad update journal: malformed line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install in;
    WriteBytes(P(in.app, ".velmoapp.new"), "new program");
    WriteBytes(JournalPathFor(in.exe), c.text, base::Permissions::kShared);
    auto recovered = RecoverInterruptedUpdate(RealFileOps(), in.exe);
    ASSERT_FALSE(recovered.has_value());
    EXPECT_EQ(recovered.error().message(), c.want);
    EXPECT_EQ(in.State(), "old");
    EXPECT_EQ(Slurp(JournalPathFor(in.exe)), c.text) << "kept for a look by hand";
  }
}

}  // namespace
}  // namespace velmo::selfupdate
