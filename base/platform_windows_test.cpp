#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "base/platform.h"

namespace base {
namespace {

// Sets the AppData variable for one test and puts the previous value back.
class ScopedAppData {
 public:
  explicit ScopedAppData(const wchar_t* value) {
    wchar_t buffer[32768];
    DWORD n = GetEnvironmentVariableW(L"AppData", buffer, 32768);
    if (n > 0)
      old_ = std::wstring(buffer, n);
    SetEnvironmentVariableW(L"AppData", value);
  }
  ~ScopedAppData() { SetEnvironmentVariableW(L"AppData", old_ ? old_->c_str() : nullptr); }

 private:
  std::optional<std::wstring> old_;
};

TEST(PlatformWindowsTest, Names) {
  EXPECT_STREQ(OsName(), "windows");
  EXPECT_STREQ(ArchName(), "amd64");
}

TEST(PlatformWindowsTest, UserConfigDirIsAppDataInUtf8) {
  {
    // Outside ASCII, so a conversion through the ANSI code page would show.
    ScopedAppData app_data(L"C:\\Users\\Zo\u00eb \u6771\\AppData\\Roaming");
    EXPECT_EQ(UserConfigDir().value(), "C:\\Users\\Zo\xc3\xab \xe6\x9d\xb1\\AppData\\Roaming");
  }
  for (const wchar_t* value : {static_cast<const wchar_t*>(nullptr), L""}) {
    SCOPED_TRACE(value == nullptr ? "unset" : "empty");
    ScopedAppData app_data(value);
    auto dir = UserConfigDir();
    ASSERT_FALSE(dir.has_value());
    EXPECT_EQ(dir.error().message(), "%AppData% is not defined");
  }
}

TEST(PlatformWindowsTest, MachineIdIsTheRegistryGuid) {
  auto id = MachineId();
  ASSERT_TRUE(id.has_value()) << id.error().message();
  // Windows writes it at installation as a GUID without braces: 8-4-4-4-12 hexadecimal digits.
  ASSERT_EQ(id->size(), 36u) << *id;
  for (size_t i = 0; i < id->size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ((*id)[i], '-');
    else
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>((*id)[i])));
  }
  EXPECT_EQ(MachineId().value(), *id);
}

}  // namespace
}  // namespace base
