#include "app/autostart/autostart.h"

#ifndef _WIN32
#include <gio/gdesktopappinfo.h>
#endif
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/testing/log_capture.h"
#include "base/testing/subprocess.h"

namespace velmo::autostart {
namespace {

namespace fs = std::filesystem;
using base::testing::TempDir;

TEST(QuoteWindowsArgumentTest, CommandLineRules) {
  struct Case {
    std::string arg, want;
  } cases[] = {
      {"velmoapp", "velmoapp"},
      {"", "\"\""},
      {R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run)",
       R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run)"},
      {R"("C:\Program Files\Velmo\velmoapp.exe" --minimized)",
       R"("\"C:\Program Files\Velmo\velmoapp.exe\" --minimized")"},
      {R"(C:\dir with space\)", R"("C:\dir with space\\")"},
      {R"(a\"b)", R"("a\\\"b")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(internal::QuoteWindowsArgument(c.arg), c.want);
  }
}

#ifndef _WIN32
// The cases below run the forms against a stand-in tool written as a shell script and a session's desktop entries,
// so they are built for POSIX systems; autostart_windows_test.cpp runs the Windows form against the system's tool.

// A stand-in for the registry console tool: records its arguments, keeps each value as a file, and exits with
// $REG_EXIT when that is set.
constexpr char kRegScript[] = R"(#!/bin/sh
{ for a in "$@"; do printf '%s\037' "$a"; done; printf '\036'; } >> "$REG_RECORD"
if [ -n "$REG_EXIT" ]; then echo "forced failure on stdout"; echo "and on stderr" >&2; exit "$REG_EXIT"; fi
value="$REG_STORE/$4"
case "$1" in
  add) printf '%s' "$8" > "$value" ;;
  delete) [ -f "$value" ] || { echo "value not found" >&2; exit 1; }; rm -f "$value" ;;
  query) [ -f "$value" ] || { echo "value not found" >&2; exit 1; }; cat "$value" ;;
  *) exit 2 ;;
esac
echo done
)";

constexpr char kRunKey[] = R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run)";

class AutostartTest : public ::testing::Test {
 protected:
  AutostartTest() {
    base::log::SetOutput(log_);
    base::log::SetMinLevel(base::log::Level::kDebug);
    config_ = tmp_.path() + "/config";
    bin_ = tmp_.path() + "/bin";
    store_ = tmp_.path() + "/registry";
    fs::create_directories(bin_);
    fs::create_directories(store_);
    WriteExecutable(bin_ + "/reg", kRegScript);
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    setenv("PATH", (bin_ + ":" + original_path_).c_str(), 1);
    setenv("REG_RECORD", (tmp_.path() + "/reg-calls").c_str(), 1);
    setenv("REG_STORE", store_.c_str(), 1);
    unsetenv("REG_EXIT");
  }
  ~AutostartTest() override { setenv("PATH", original_path_.c_str(), 1); }

  static void WriteExecutable(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(base::WriteFileAtomic(path, text, base::Permissions::kExecutable));
  }

  Manager NewManager(Form form, std::string execPath = "") {
    if (execPath.empty())
      execPath = tmp_.path() + "/Velmo App/velmoapp";
    return Manager::New("velmoapp", Options{form, execPath}).value();
  }

  // The argument lists the stand-in tool was run with, one list per run.
  std::vector<std::vector<std::string>> RegCalls() {
    std::vector<std::vector<std::string>> calls;
    auto text = base::ReadFile(tmp_.path() + "/reg-calls");
    if (!text)
      return calls;
    std::vector<std::string> args;
    std::string current;
    for (char c : *text) {
      if (c == '\037') {
        args.push_back(std::exchange(current, ""));
      } else if (c == '\036') {
        calls.push_back(std::exchange(args, {}));
      } else {
        current += c;
      }
    }
    (void)base::RemoveFileIfExists(tmp_.path() + "/reg-calls");  // best-effort
    return calls;
  }

  // "level message" of every log entry since the last call; the entries themselves stay in `last_log_`.
  std::vector<std::string> TakeLog() {
    last_log_ = log_->TakeEntries();
    std::vector<std::string> out;
    for (const auto& e : last_log_)
      out.push_back(e["level"].get<std::string>() + " " + e["message"].get<std::string>());
    return out;
  }

  std::string EntryPath() const { return config_ + "/autostart/velmoapp.desktop"; }

  TempDir tmp_;
  std::string config_, bin_, store_;
  std::string original_path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  std::shared_ptr<base::testing::LogCapture> log_ = std::make_shared<base::testing::LogCapture>();
  std::vector<base::Json> last_log_;
};

// Both forms: enabling twice leaves one entry, disabling a missing entry succeeds with a debug entry only, and a
// missing entry reads as "not enabled" without an error or a log entry.
TEST_F(AutostartTest, EnableTwiceDisableTwiceInBothForms) {
  for (Form form : {Form::kWindows, Form::kLinux}) {
    SCOPED_TRACE(form == Form::kWindows ? "windows" : "linux");
    Manager m = NewManager(form);
    ASSERT_TRUE(m.Enable());
    ASSERT_TRUE(m.Enable());
    EXPECT_EQ(m.IsEnabled(), true);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"info autostart enabled", "info autostart enabled"}));
    if (form == Form::kLinux) {
      EXPECT_EQ(std::distance(fs::directory_iterator(config_ + "/autostart"), fs::directory_iterator{}), 1);
    } else {
      EXPECT_EQ(std::distance(fs::directory_iterator(store_), fs::directory_iterator{}), 1);
    }

    ASSERT_TRUE(m.Disable());
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"info autostart disabled"});
    ASSERT_TRUE(m.Disable());
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"debug autostart record not exists"});
    EXPECT_EQ(m.IsEnabled(), false);
    EXPECT_TRUE(TakeLog().empty());
  }
  // Only the Windows form ran the tool, and with exactly these arguments.
  const std::string data = "\"" + tmp_.path() + "/Velmo App/velmoapp\" --minimized";
  std::vector<std::string> add = {"add", kRunKey, "/v", "velmoapp", "/t", "REG_SZ", "/d", data, "/f"};
  std::vector<std::string> query = {"query", kRunKey, "/v", "velmoapp"};
  std::vector<std::string> del = {"delete", kRunKey, "/v", "velmoapp", "/f"};
  EXPECT_EQ(RegCalls(), (std::vector<std::vector<std::string>>{add, add, query, del, del, query}));
}

TEST_F(AutostartTest, WindowsFormStoresQuotedPathWithOption) {
  Manager m = NewManager(Form::kWindows, tmp_.path() + "/Program Files/Velmo/velmoapp");
  ASSERT_TRUE(m.Enable());
  EXPECT_EQ(base::ReadFile(store_ + "/velmoapp").value(),
            "\"" + tmp_.path() + "/Program Files/Velmo/velmoapp\" --minimized");
}

TEST_F(AutostartTest, WindowsFormExitStatuses) {
  Manager m = NewManager(Form::kWindows);
  struct Case {
    const char* op;
    int exit_code;
    std::string want_error;  // empty: success
    std::vector<std::string> want_log;
  } cases[] = {
      {"enable", 1, "add to autostart: exit status 1", {"error add to autostart"}},
      {"enable", 5, "add to autostart: exit status 5", {"error add to autostart"}},
      {"disable", 1, "", {"debug autostart record not exists"}},
      {"disable", 2, "remove from autostart: exit status 2", {"error remove from autostart"}},
      {"query", 1, "", {}},
      {"query", 3, "check autostart status: exit status 3", {"error check autostart status"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.exit_code));
    setenv("REG_EXIT", std::to_string(c.exit_code).c_str(), 1);
    std::optional<base::Error> err;
    if (c.op == std::string("enable")) {
      if (auto st = m.Enable(); !st)
        err = st.error();
    } else if (c.op == std::string("disable")) {
      if (auto st = m.Disable(); !st)
        err = st.error();
    } else {
      auto enabled = m.IsEnabled();
      if (!enabled) {
        err = enabled.error();
      } else {
        EXPECT_FALSE(*enabled);
      }
    }
    EXPECT_EQ(err ? err->message() : "", c.want_error);
    EXPECT_EQ(TakeLog(), c.want_log);
    if (!c.want_error.empty() && !last_log_.empty()) {
      const base::Json& entry = last_log_[0];
      EXPECT_EQ(entry["error"], "exit status " + std::to_string(c.exit_code));
      EXPECT_EQ(entry["output"], "forced failure on stdout\nand on stderr\n");
    }
  }
}

TEST_F(AutostartTest, WindowsFormWithoutToolFailsEveryOperation) {
  setenv("PATH", (tmp_.path() + "/nothing-here").c_str(), 1);
  Manager m = NewManager(Form::kWindows);
  auto enabled = m.IsEnabled();
  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error().message(), "check autostart status: exec \"reg\": No such file or directory");
  // Not being able to ask is not "the value does not exist".
  auto disabled = m.Disable();
  ASSERT_FALSE(disabled);
  EXPECT_EQ(disabled.error().message(), "remove from autostart: exec \"reg\": No such file or directory");
  auto added = m.Enable();
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message(), "add to autostart: exec \"reg\": No such file or directory");
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"error check autostart status", "error remove from autostart",
                                                 "error add to autostart"}));
}

TEST_F(AutostartTest, LinuxEntryRunsProgramMinimized) {
  Manager plain = NewManager(Form::kLinux);
  ASSERT_TRUE(plain.Enable());
  std::string entry = base::ReadFile(EntryPath()).value();
  EXPECT_NE(entry.find("\nExec=\"" + tmp_.path() + "/Velmo App/velmoapp\" --minimized\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;

  // A path that needs every kind of escaping still starts the right program, with the option, when the entry is
  // launched the way a desktop session launches it.
  const std::string program = tmp_.path() + "/it's \"odd\" \\ $HOME `x`/velmoapp";
  const std::string out = tmp_.path() + "/launched";
  WriteExecutable(program,
                  "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$LAUNCH_OUT.tmp\"\nmv \"$LAUNCH_OUT.tmp\" "
                  "\"$LAUNCH_OUT\"\n");
  setenv("LAUNCH_OUT", out.c_str(), 1);
  ASSERT_TRUE(NewManager(Form::kLinux, program).Enable());

  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(EntryPath().c_str());
  ASSERT_NE(info, nullptr);
  GError* error = nullptr;
  ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) << error->message;
  g_object_unref(info);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(out)) << "the entry did not start the program";
  EXPECT_EQ(base::ReadFile(out).value(), program + "\n--minimized\n");
}

TEST_F(AutostartTest, LinuxFormFailures) {
  // No usable configuration folder: every operation fails with its own context.
  setenv("XDG_CONFIG_HOME", "relative/config", 1);
  Manager m = NewManager(Form::kLinux);
  EXPECT_EQ(m.Enable().error().message(), "add to autostart: path in $XDG_CONFIG_HOME is relative");
  EXPECT_EQ(m.Disable().error().message(), "remove from autostart: path in $XDG_CONFIG_HOME is relative");
  EXPECT_EQ(m.IsEnabled().error().message(), "check autostart status: path in $XDG_CONFIG_HOME is relative");
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"error add to autostart", "error remove from autostart",
                                                 "error check autostart status"}));

  // A file where the folder must be: nothing to find, nothing to remove, and creating fails.
  ASSERT_TRUE(base::WriteFileAtomic(tmp_.path() + "/blocker", "x", base::Permissions::kShared));
  setenv("XDG_CONFIG_HOME", (tmp_.path() + "/blocker").c_str(), 1);
  EXPECT_EQ(m.IsEnabled(), false);
  EXPECT_TRUE(m.Disable());
  auto st = m.Enable();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message().rfind("add to autostart: ", 0), 0u) << st.error().message();
}

TEST_F(AutostartTest, NewMakesPathAbsoluteWithoutResolvingLinks) {
  fs::create_directories(tmp_.path() + "/real");
  fs::create_directory_symlink(tmp_.path() + "/real", tmp_.path() + "/link");
  const fs::path cwd = fs::current_path();
  fs::current_path(tmp_.path());
  auto m = Manager::New("velmoapp", Options{Form::kLinux, "link/velmo app"});
  fs::current_path(cwd);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->execPath(), tmp_.path() + "/link/velmo app");
  EXPECT_EQ(m->appName(), "velmoapp");
}

// The start-up task: a missing entry is put back, an existing one is left as it is, and failures are logged.
TEST_F(AutostartTest, EnableByDefault) {
  Manager m = NewManager(Form::kLinux);
  EnableByDefault(m);
  EXPECT_EQ(m.IsEnabled(), true);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"info autostart enabled", "info autostart enabled by default"}));

  ASSERT_TRUE(base::WriteFileAtomic(EntryPath(), "edited by the user", base::Permissions::kShared));
  EnableByDefault(m);
  EXPECT_EQ(base::ReadFile(EntryPath()).value(), "edited by the user");
  EXPECT_TRUE(TakeLog().empty());

  // Switched off by the user, then back at the next start.
  ASSERT_TRUE(m.Disable());
  TakeLog();
  EnableByDefault(m);
  EXPECT_EQ(m.IsEnabled(), true);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"info autostart enabled", "info autostart enabled by default"}));

  // Creating fails: a warning. Asking fails: nothing is attempted.
  ASSERT_TRUE(base::WriteFileAtomic(tmp_.path() + "/blocker", "x", base::Permissions::kShared));
  setenv("XDG_CONFIG_HOME", (tmp_.path() + "/blocker").c_str(), 1);
  EnableByDefault(m);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"error add to autostart", "warn autostart by default"}));
  EXPECT_EQ(last_log_[1]["error"].get<std::string>().rfind("add to autostart: ", 0), 0u);
  setenv("XDG_CONFIG_HOME", "relative", 1);
  EnableByDefault(m);
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"error check autostart status"});
}

#endif  // _WIN32

}  // namespace
}  // namespace velmo::autostart
