// The self-updater against the development stack's release store: a copy of a small program that runs the
// self-updater task installs the release the build packed from the real client, and that copy then starts as the
// client. The admin switches serve damaged releases, which must replace nothing.
#include <gtest/gtest.h>
#include <httplib.h>

#include "base/files.h"
#include "base/json.h"
#include "base/testing/subprocess.h"
#include "devstack/testing/devstack_process.h"

namespace velmo::devstack {
namespace {

using base::testing::RunProcess;
using base::testing::TempDir;

std::string Read(const std::string& path) {
  auto data = base::ReadFile(path);
  EXPECT_TRUE(data.has_value()) << path;
  return data.value_or("");
}

void Write(const std::string& path, const std::string& data) {
  ASSERT_TRUE(base::WriteFileAtomic(path, data, base::Permissions::kExecutable).has_value()) << path;
}

// The log entries of `err` (one JSON object per line) with the message `message`.
std::vector<base::Json> Entries(const std::string& err, const std::string& message) {
  std::vector<base::Json> out;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    auto j = base::JsonParse(err.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (j && j->is_object() && j->value("message", "") == message)
      out.push_back(*j);
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return out;
}

class ReleaseStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stack_.ok()) << stack_.error();
    ASSERT_TRUE(base::MakeDirs(app_, base::Permissions::kShared).has_value());
    Write(exe_, old_exe_);
    Write(lib_, old_lib_);
  }

  void Switch(const std::string& variant) {
    httplib::Client admin("127.0.0.1", stack_.port("admin"));
    auto res = admin.Post("/admin/release", R"({"variant":")" + variant + R"("})", "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
  }

  // Runs the copy's self-updater task once against the stack's release store.
  base::testing::ProcessResult RunUpdater() {
    return RunProcess({exe_, stack_.url("release") + "/desktopapp/"}, {{"TMPDIR", tmp_.path()}});
  }

  bool Untouched() { return Read(exe_) == old_exe_ && Read(lib_) == old_lib_; }

  testing::DevstackProcess stack_;
  TempDir tmp_;
  std::string app_ = tmp_.path() + "/app";
  std::string exe_ = app_ + "/velmoapp";
  std::string lib_ = app_ + "/libvelmonet.so";
  const std::string old_exe_ = Read(AUTOUPDATE_PROBE_PATH);
  const std::string old_lib_ = Read(VELMONET_PATH);
};

TEST_F(ReleaseStoreTest, InstallsThePackedClientWhichThenStarts) {
  auto run = RunUpdater();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(Entries(run.err, "update installed and waiting for application restart").size(), 1u) << run.err;
  EXPECT_TRUE(Read(exe_) == Read(VELMOAPP_PATH)) << "the archive's executable, byte for byte";
  EXPECT_TRUE(Read(lib_) == Read(VELMONET_PATH));

  // The next start of the copy is the client itself, loading its library from its own folder. Asking for its
  // usage ends it right after it started, whatever the rest of the start-up needs (a display, a token).
  TempDir home;
  auto next = RunProcess({exe_, "--help"}, {{"XDG_CONFIG_HOME", home.path()}});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_NE(next.err.find("Run application minimized"), std::string::npos) << next.err;
}

TEST_F(ReleaseStoreTest, DamagedReleasesReplaceNothing) {
  struct Case {
    const char* variant;
    std::string error;  // the logged error's text, or empty when the run ends quietly
  } cases[] = {
      {"bad-digest", "validation failed: new file hash mismatch after patch"},
      {"short-digest", "bad cmd hash in info"},
      {"missing-file", "validation failed: required file not found: libvelmonet.so"},
      {"escaping-entry", "failed to extract archive: invalid file path: linux-amd64/../../escaped-from-archive"},
      {"older-version", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    Switch(c.variant);
    auto run = RunUpdater();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "still running\n");
    auto failed = Entries(run.err, "update app");
    if (c.error.empty()) {
      EXPECT_TRUE(failed.empty()) << run.err;
    } else {
      ASSERT_EQ(failed.size(), 1u) << run.err;
      EXPECT_EQ(failed[0]["level"], "error");
      EXPECT_EQ(failed[0]["error"], c.error);
    }
    EXPECT_TRUE(Entries(run.err, "update installed and waiting for application restart").empty());
    EXPECT_TRUE(Untouched());
    EXPECT_FALSE(base::ReadFile(tmp_.path() + "/escaped-from-archive").has_value());
  }
  Switch("normal");
}

TEST_F(ReleaseStoreTest, StoppedStoreIsLoggedAndTheProgramGoesOn) {
  const std::string url = stack_.url("release") + "/desktopapp/";
  stack_.Stop();
  auto run = RunProcess({exe_, url}, {{"TMPDIR", tmp_.path()}});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "still running\n");
  auto failed = Entries(run.err, "update app");
  ASSERT_EQ(failed.size(), 1u) << run.err;
  EXPECT_EQ(failed[0]["level"], "error");
  EXPECT_TRUE(Untouched());
}

}  // namespace
}  // namespace velmo::devstack
