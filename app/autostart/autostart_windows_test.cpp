// The Windows form against the system's own registry tool, read back through the registry functions. The tool's
// texts differ between Windows versions (and wine), so only exit statuses, log entries and values are checked.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/autostart/autostart.h"
#include "base/files.h"
#include "base/log.h"
#include "base/testing/env.h"
#include "base/testing/log_capture.h"
#include "base/testing/subprocess.h"
#include "base/win32.h"

namespace velmo::autostart {
namespace {

using base::win32::Narrow;
using base::win32::Widen;

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The data of a string value under the current user's Run key; nullopt when the value does not exist.
std::optional<std::wstring> RunValue(const std::string& name) {
  std::wstring wname = Widen(name);
  DWORD size = 0;
  LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, kRunKey, wname.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND)
    return std::nullopt;
  EXPECT_EQ(status, ERROR_SUCCESS) << base::win32::ErrorText(status);
  std::wstring data(size / sizeof(wchar_t), L'\0');
  status = ::RegGetValueW(HKEY_CURRENT_USER, kRunKey, wname.c_str(), RRF_RT_REG_SZ, nullptr, data.data(), &size);
  EXPECT_EQ(status, ERROR_SUCCESS) << base::win32::ErrorText(status);
  data.resize(size / sizeof(wchar_t));
  while (!data.empty() && data.back() == L'\0')
    data.pop_back();
  return data;
}

class AutostartWindowsTest : public ::testing::Test {
 protected:
  AutostartWindowsTest() {
    base::log::SetOutput(log_);
    base::log::SetMinLevel(base::log::Level::kDebug);
  }
  ~AutostartWindowsTest() override {
    for (const auto& name : names_)
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, Widen(name).c_str());
  }

  // A value name of this test alone, removed afterwards: test programs may run at the same time on one registry.
  std::string ValueName(const std::string& base = "velmoapp test") {
    static std::atomic<int> counter{0};
    std::string name = base + " " + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++);
    names_.push_back(name);
    return name;
  }

  std::vector<std::string> TakeLog() {
    last_log_ = log_->TakeEntries();
    std::vector<std::string> out;
    for (const auto& e : last_log_)
      out.push_back(e["level"].get<std::string>() + " " + e["message"].get<std::string>());
    return out;
  }

  std::shared_ptr<base::testing::LogCapture> log_ = std::make_shared<base::testing::LogCapture>();
  std::vector<base::Json> last_log_;
  std::vector<std::string> names_;
};

// The whole life of a value: asking about and removing a missing one (the tool's status 1) succeeds quietly,
// enabling twice leaves the one value with the quoted path and the option, and disabling removes it.
TEST_F(AutostartWindowsTest, EnableAndDisableWithTheSystemTool) {
  const std::string name = ValueName();
  const std::string exe = R"(C:\Program Files\Velmo\velmoapp.exe)";
  Manager m = Manager::New(name, Options{Form::kWindows, exe}).value();

  EXPECT_EQ(m.IsEnabled(), false);
  EXPECT_TRUE(m.Disable());
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"debug autostart record not exists"});

  ASSERT_TRUE(m.Enable());
  ASSERT_TRUE(m.Enable());
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"info autostart enabled", "info autostart enabled"}));
  EXPECT_EQ(RunValue(name), Widen("\"" + exe + "\" --minimized"));
  EXPECT_EQ(m.IsEnabled(), true);
  EXPECT_TRUE(TakeLog().empty());

  ASSERT_TRUE(m.Disable());
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"info autostart disabled"});
  EXPECT_EQ(RunValue(name), std::nullopt);
  EXPECT_EQ(m.IsEnabled(), false);
  ASSERT_TRUE(m.Disable());
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"debug autostart record not exists"});
}

// Whatever the path and the name hold, the tool stores them unchanged: the arguments survive the command line's
// quoting, and text outside ASCII survives the paths' conversions.
TEST_F(AutostartWindowsTest, StoresPathsAndNamesUnchanged) {
  struct Case {
    std::string name_base, exe;
  } cases[] = {
      {"velmoapp", R"(C:\Velmo\velmoapp.exe)"},
      {"velmo app", R"(C:\Program Files (x86)\Velmo App\velmoapp.exe)"},
      {"velmoapp", "C:\\Users\\J\xC3\xB6rg \xD0\x92\xD0\xB5\xD0\xBB\\AppData\\Local\\\xE7\xB6\xAD\\velmoapp.exe"},
      {"velmoapp", R"(C:\100% sure\%PATH%\velmoapp.exe)"},
      {"velmoapp", R"(C:\it's, here; [really]\velmoapp.exe)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe);
    const std::string name = ValueName(c.name_base);
    Manager m = Manager::New(name, Options{Form::kWindows, c.exe}).value();
    EXPECT_EQ(m.execPath(), c.exe);
    ASSERT_TRUE(m.Enable());
    EXPECT_EQ(RunValue(name), Widen("\"" + c.exe + "\" --minimized"));
    EXPECT_EQ(m.IsEnabled(), true);
  }
}

// Without the program running, the default path is the running program's own file.
TEST_F(AutostartWindowsTest, DefaultPathIsTheRunningProgram) {
  auto m = Manager::New("velmoapp", Options{Form::kWindows, ""});
  ASSERT_TRUE(m);
  std::filesystem::path path = base::PathFromUtf8(m->execPath());
  EXPECT_TRUE(path.is_absolute()) << m->execPath();
  EXPECT_EQ(path.filename(), "autostart_test.exe");
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << m->execPath();
  EXPECT_EQ(PlatformForm(), Form::kWindows);
}

// A tool that is not on the search path fails every operation, and missing is not "not enabled"; the value is
// left alone.
TEST_F(AutostartWindowsTest, WithoutToolEveryOperationFails) {
  base::testing::TempDir empty;
  const std::string name = ValueName();
  Manager m = Manager::New(name, Options{Form::kWindows, R"(C:\Velmo\velmoapp.exe)"}).value();
  ASSERT_TRUE(m.Enable());
  TakeLog();

  const char* path = std::getenv("PATH");
  const std::string original = path ? path : "";
  base::testing::SetEnv("PATH", empty.path().c_str());
  auto enabled = m.IsEnabled();
  auto disabled = m.Disable();
  auto added = m.Enable();
  base::testing::SetEnv("PATH", original.c_str());

  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error().message().rfind("check autostart status: exec \"reg\": ", 0), 0u)
      << enabled.error().message();
  ASSERT_FALSE(disabled);
  EXPECT_EQ(disabled.error().message().rfind("remove from autostart: exec \"reg\": ", 0), 0u)
      << disabled.error().message();
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message().rfind("add to autostart: exec \"reg\": ", 0), 0u) << added.error().message();
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"error check autostart status", "error remove from autostart",
                                                 "error add to autostart"}));
  EXPECT_EQ(RunValue(name), Widen(R"("C:\Velmo\velmoapp.exe" --minimized)"));
}

}  // namespace
}  // namespace velmo::autostart
