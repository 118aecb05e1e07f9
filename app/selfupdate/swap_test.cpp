#include "app/selfupdate/swap.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/selfupdate/testing/fixtures.h"
#include "base/testing/subprocess.h"

namespace velmo::selfupdate {
namespace {

using testing::Exists;
using testing::FaultyFileOps;
using testing::List;
using testing::Slurp;
using testing::WriteBytes;

// An installed program (executable and two extra files) and an unpacked update beside it.
struct Install {
  base::testing::TempDir tmp;
  std::string app = tmp.path() + "/app";
  std::string exe = app + "/velmoapp";
  std::string src = tmp.path() + "/unpacked/linux-amd64";
  std::string new_exe = src + "/linux-amd64";
  std::vector<std::string> extras = {"libvelmonet.so", "libextra.so"};

  Install() {
    WriteBytes(exe, "old program", 0755);
    WriteBytes(app + "/libvelmonet.so", "old library", 0644);
    WriteBytes(app + "/libextra.so", "old extra", 0600);
    WriteBytes(new_exe, "new program", 0755);
    WriteBytes(src + "/libvelmonet.so", "new library", 0644);
    WriteBytes(src + "/libextra.so", "new extra", 0644);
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

TEST(SwapTest, ReplacesProgramAndExtrasAndCleansUp) {
  Install in;
  WriteBytes(in.app + "/.velmoapp.old", "set aside by an earlier update");
  FaultyFileOps ops;
  auto st = ReplaceInstalled(ops, in.new_exe, in.exe, in.src, in.extras);
  ASSERT_TRUE(st.has_value()) << st.error().message();
  EXPECT_EQ(in.State(), "new");
  EXPECT_EQ(List(in.app), (std::vector<std::string>{"libextra.so", "libvelmonet.so", "velmoapp"}));

  // The earlier ".old" went before the installed executable was set aside in its place.
  const auto& log = ops.log();
  auto at = [&](const std::string& entry) { return std::find(log.begin(), log.end(), entry) - log.begin(); };
  const std::string old_path = in.app + "/.velmoapp.old";
  EXPECT_LT(at("remove " + old_path), at("rename " + in.exe + " -> " + old_path));
}

TEST(SwapTest, AnyFailingStepLeavesAllOldOrAllNew) {
  int runs_with_fault = 0;
  for (int fail_at = 0;; ++fail_at) {
    SCOPED_TRACE("failing step " + std::to_string(fail_at));
    Install in;
    FaultyFileOps ops(fail_at);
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
      // Only clean-up steps may fail without failing the installation.
      EXPECT_EQ(in.State(), "new");
      EXPECT_TRUE(failed_step.starts_with("remove ") || failed_step.starts_with("hide ")) << failed_step;
    } else {
      EXPECT_EQ(in.State(), "old");
      const std::string& text = st.error().message();
      EXPECT_TRUE(text.starts_with("cannot replaceFileFromStream. Err: ") ||
                  text.starts_with("failed to create backup for " + in.app + "/") ||
                  text.starts_with("failed to replace " + in.app + "/"))
          << text;
    }
    // A failed run leaves no backup behind: each was renamed back onto its file.
    if (!st.has_value()) {
      for (const std::string& name : List(in.app))
        EXPECT_FALSE(name.ends_with(".backup")) << name;
    }
  }
  EXPECT_GT(runs_with_fault, 15);
}

TEST(SwapTest, ErrorTextsNameTheFailedFile) {
  struct Case {
    std::string failing;  // the first step starting with this fails
    std::string want;     // expected prefix of the error, with "<tmp>" for the temporary folder
  } cases[] = {
      {"read <tmp>/unpacked", "cannot replaceFileFromStream. Err: cannot read file before replace : " +
                                  std::string("<tmp>/unpacked/linux-amd64/linux-amd64, File: <tmp>/unpacked/")},
      {"write <tmp>/app/.velmoapp.new",
       "cannot replaceFileFromStream. Err: injected failure of write, File: <tmp>/unpacked/linux-amd64/linux-amd64"},
      {"rename <tmp>/app/velmoapp ", "cannot replaceFileFromStream. Err: injected failure of rename, File: "},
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
  base::Status WriteFile(const std::string& path, std::string_view data, mode_t mode) override {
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
  base::Status Remove(const std::string& path) override { return RealFileOps().Remove(path); }
  bool Exists(const std::string& path) override { return RealFileOps().Exists(path); }
  base::Result<mode_t> Mode(const std::string& path) override { return RealFileOps().Mode(path); }
  base::Status Chmod(const std::string& path, mode_t mode) override { return RealFileOps().Chmod(path, mode); }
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
    std::lock_guard lock(SwapMutex());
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
  const std::string dest = dir.path() + "/velmoapp";
  WriteBytes(dest, "old");
  // Steps: 0 write ".new", 1 set dest aside as ".old" (no earlier ".old" to remove), 2 rename ".new" onto
  // dest, 3 rename ".old" back.
  FaultyFileOps ops(2);
  ops.FailAlso(3);
  auto st = SwapIn(ops, "new", dest);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(),
            "update and recovery errors: \"injected failure of rename\" \"injected failure of rename\"");
  EXPECT_EQ(Slurp(dir.path() + "/.velmoapp.old"), "old");
}

}  // namespace
}  // namespace velmo::selfupdate
