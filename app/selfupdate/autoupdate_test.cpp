// The self-updater task as the program runs it: a copy of a small program that runs the task is started in a
// temporary folder against a loopback release store, updates itself, and starts again.
#include <gtest/gtest.h>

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
    WriteBytes(exe_, Slurp(AUTOUPDATE_PROBE_PATH), 0755);
    WriteBytes(lib_, old_lib_, 0755);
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

}  // namespace
}  // namespace velmo::selfupdate
