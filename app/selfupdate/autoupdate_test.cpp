// The self-updater task as the program runs it: a copy of a small program that runs the task is started in a
// temporary folder against a loopback release store, updates itself, and starts again.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/selfupdate/swap.h"

#include "app/selfupdate/testing/fixtures.h"
#include "base/crypto.h"
#include "base/json.h"
#include "base/testing/subprocess.h"

namespace velmo::selfupdate {
namespace {

using testing::ArchiveEntry;
using testing::Slurp;
using testing::WriteBytes;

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
    WriteBytes(exe_, Slurp(AUTOUPDATE_PROBE_PATH), base::Permissions::kExecutable);
    WriteBytes(lib_, old_lib_, base::Permissions::kExecutable);
  }
  base::testing::ProcessResult Start(const std::string& store_url) {
    return base::testing::RunProcess({exe_, store_url}, {{"TMPDIR", tmp_.path()}});
  }

  base::testing::TempDir tmp_;
  std::string app_ = tmp_.path() + "/app";
  std::string exe_ = app_ + "/velmoapp";
  std::string lib_ = app_ + "/libvelmonet.so";
  const std::string old_lib_ = Slurp(VELMONET_PATH);
};

TEST_F(AutoupdateTest, InstallsTheNewerReleaseAndTheNextStartRuns) {
  // The new release is the same program and library with a marker appended, so both still load and are told
  // apart from the old ones.
  const std::string new_exe = Slurp(AUTOUPDATE_PROBE_PATH) + "\nrelease 2.18.0\n";
  const std::string new_lib = old_lib_ + "\nrelease 2.18.0\n";
  testing::LoopbackStore store;
  store.Put("/desktopapp/autoupdate/linux-amd64.json",
            R"({"Version":"2.18.0","Sha256":")" + base::Base64Encode(base::Sha256(new_exe)) + R"("})");
  store.Put("/desktopapp/autoupdate/2.18.0/linux-amd64.tar.gz",
            testing::MakeArchive("tar.gz", {{"linux-amd64/linux-amd64", new_exe, ArchiveEntry::Kind::kFile, 0755},
                                            {"linux-amd64/libvelmonet.so", new_lib, ArchiveEntry::Kind::kFile, 0755}}));

  auto first = Start(store.BaseURL());
  ASSERT_EQ(first.exit_code, 0) << first.err;
  auto installed = Entries(first.err, "update installed and waiting for application restart");
  ASSERT_EQ(installed.size(), 1u) << first.err;
  EXPECT_EQ(installed[0]["level"], "info");
  EXPECT_TRUE(Slurp(exe_) == new_exe);
  EXPECT_TRUE(Slurp(lib_) == new_lib);
  EXPECT_EQ(testing::List(app_), (std::vector<std::string>{"autoupdate", "libvelmonet.so", "velmoapp"}));

  auto second = Start(store.BaseURL());
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, "still running\n");
}

TEST_F(AutoupdateTest, UnreachableStoreIsLoggedAndTheProgramGoesOn) {
  std::string url;
  {
    testing::LoopbackStore gone;
    url = gone.BaseURL();
  }  // stopped: nothing listens on its port any more
  auto run = Start(url);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "still running\n");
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

// The update killed at each step of putting it in place, then a real start of a program copy beside its library.
// That start must run, finish or undo the update before anything else (starting afresh when it changed a file),
// and leave the program and its library of one version.
TEST(SwapCrashTest, CrashAtAnyStepOfTheSwapIsRepairedByTheNextStart) {
  base::testing::TempDir tmp;
  // The old pair, linked into each program folder below (the swap never writes into an installed file, only
  // renames over its name), and the new pair: the same files with a marker appended, so both still run.
  const std::string old_exe = tmp.path() + "/old/velmoapp";
  const std::string old_lib = tmp.path() + "/old/libvelmonet.so";
  WriteBytes(old_exe, Slurp(SWAP_PROBE_PATH), base::Permissions::kExecutable);
  WriteBytes(old_lib, Slurp(VELMONET_PATH), base::Permissions::kExecutable);
  const std::string src = tmp.path() + "/unpacked/linux-amd64";
  WriteBytes(src + "/linux-amd64", Slurp(old_exe) + "\nrelease 2.18.0\n", base::Permissions::kExecutable);
  WriteBytes(src + "/libvelmonet.so", Slurp(old_lib) + "\nrelease 2.18.0\n", base::Permissions::kExecutable);
  const std::string old_digests = base::Sha256(Slurp(old_exe)) + base::Sha256(Slurp(old_lib));
  const std::string new_digests =
      base::Sha256(Slurp(src + "/linux-amd64")) + base::Sha256(Slurp(src + "/libvelmonet.so"));

  // Every step of the swap, in order.
  const std::vector<std::string> steps = {
      "read <src>/linux-amd64",
      "write <app>/.velmoapp.new",
      "read <app>/libvelmonet.so",
      "mode <app>/libvelmonet.so",
      "write <app>/libvelmonet.so.backup",
      "chmod <app>/libvelmonet.so.backup",
      "read <src>/libvelmonet.so",
      "write <app>/.libvelmonet.so.new",
      "write <app>/.velmoapp.update.tmp",
      "rename <app>/.velmoapp.update.tmp -> <app>/.velmoapp.update",
      "sync <app>",
      "aside <app>/velmoapp -> <app>/.velmoapp.old",
      "rename <app>/.velmoapp.new -> <app>/velmoapp",
      "aside <app>/libvelmonet.so -> <app>/.libvelmonet.so.old",
      "rename <app>/.libvelmonet.so.new -> <app>/libvelmonet.so",
      "sync <app>",
      "remove <app>/.velmoapp.update",
      "remove <app>/.velmoapp.old",
      "remove <app>/libvelmonet.so.backup",
      "remove <app>/.libvelmonet.so.old",
  };
  auto install = [&](const std::string& app, int crash_at) {
    std::filesystem::create_directories(app);
    std::filesystem::create_hard_link(old_exe, app + "/velmoapp");
    std::filesystem::create_hard_link(old_lib, app + "/libvelmonet.so");
    testing::FaultyFileOps ops;
    ops.CrashAt(crash_at);
    auto st = ReplaceInstalled(ops, src + "/linux-amd64", app + "/velmoapp", src, {"libvelmonet.so"});
    return std::make_pair(st.has_value(), ops.log());
  };
  auto named = [&](std::string step, const std::string& app) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"<app>", app}, {"<src>", src}}) {
      for (size_t at; (at = step.find(from)) != std::string::npos;)
        step.replace(at, from.size(), to);
    }
    return step;
  };
  auto digests = [](const std::string& app) {
    return base::Sha256(Slurp(app + "/velmoapp")) + base::Sha256(Slurp(app + "/libvelmonet.so"));
  };

  {
    const std::string app = tmp.path() + "/clean";
    auto [ok, log] = install(app, -1);
    ASSERT_TRUE(ok);
    std::vector<std::string> want;
    for (const std::string& step : steps)
      want.push_back(named(step, app));
    ASSERT_EQ(log, want);
  }

  for (size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE("crash at " + steps[k]);
    const std::string app = tmp.path() + "/crash" + std::to_string(k);
    auto child = base::testing::RunForked([&] {
      (void)install(app, static_cast<int>(k));
      return std::string();
    });
    ASSERT_TRUE(child.killed) << "the swap ran past the step";
    const std::string before = digests(app);

    auto run = base::testing::RunProcess({app + "/velmoapp"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "ran, node running: 0\n");
    const std::string after = digests(app);
    EXPECT_TRUE(after == old_digests || after == new_digests) << "a program and a library of different versions";
    EXPECT_FALSE(testing::Exists(app + "/.velmoapp.update"));
    // When the start changed a file, it went on as a fresh start of the repaired pair.
    EXPECT_EQ(Count(run.err, "probe starting\n"), after != before ? 2u : 1u) << run.err;
  }
}

}  // namespace
}  // namespace velmo::selfupdate
