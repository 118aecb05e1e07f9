#include "shell/host/windows/version_info_windows.h"

#include <gtest/gtest.h>

#include <optional>

namespace frelo::winhost {
namespace {

// A key of this test's own under HKEY_CURRENT_USER, shaped like the system's version key.
class VersionKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, subkey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
        ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, subkey_.c_str());
  }

  void SetDword(const wchar_t* name, DWORD value) {
    ASSERT_EQ(RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)),
              ERROR_SUCCESS);
  }
  void SetText(const wchar_t* name, const std::wstring& value) {
    ASSERT_EQ(RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }

  std::wstring subkey_ = L"Software\\VelmoTest\\WindowsVersion-" + std::to_wstring(GetCurrentProcessId());
  HKEY key_ = nullptr;
};

TEST_F(VersionKeyTest, BuildNumberTextIsCompared) {
  SetDword(L"CurrentMajorVersionNumber", 10);
  SetDword(L"CurrentMinorVersionNumber", 0);
  SetText(L"CurrentBuildNumber", L"22631");
  SetText(L"DisplayVersion", L"23H2");
  auto info = ReadWindowsVersionInfo(HKEY_CURRENT_USER, subkey_);
  ASSERT_TRUE(info.has_value()) << info.error().message();
  EXPECT_EQ(info->Major, 10);
  EXPECT_EQ(info->Minor, 0);
  EXPECT_EQ(info->Build, 22631);
  EXPECT_EQ(info->DisplayVersion, "23H2");
  EXPECT_TRUE(info->IsWindowsVersionAtLeast(10, 0, 22621));
  EXPECT_FALSE(info->IsWindowsVersionAtLeast(10, 0, 22632));
}

TEST_F(VersionKeyTest, MissingOrMistypedValuesAreMinusOne) {
  // No major value, a minor of another type, a build number that is no number, no display version.
  SetText(L"CurrentMinorVersionNumber", L"0");
  SetText(L"CurrentBuildNumber", L"22631.1");
  auto info = ReadWindowsVersionInfo(HKEY_CURRENT_USER, subkey_);
  ASSERT_TRUE(info.has_value()) << info.error().message();
  EXPECT_EQ(info->Major, -1);
  EXPECT_EQ(info->Minor, -1);
  EXPECT_EQ(info->Build, -1);
  EXPECT_EQ(info->DisplayVersion, "");
  EXPECT_FALSE(info->IsWindowsVersionAtLeast(0, 0, 0));
}

TEST(WindowsVersionInfoTest, KeyThatCannotBeOpenedIsAnError) {
  auto info = ReadWindowsVersionInfo(HKEY_CURRENT_USER, L"Software\\VelmoTest\\NoSuchKey");
  ASSERT_FALSE(info.has_value());
  EXPECT_TRUE(info.error().message().starts_with("open registry key Software\\VelmoTest\\NoSuchKey: "))
      << info.error().message();
}

// Every system has the key and a build number; the major and minor values exist only from Windows 10 on (and wine
// presents itself as an older system without them), so they are not asked for here.
TEST(WindowsVersionInfoTest, RunningSystemHasARecord) {
  auto info = GetWindowsVersionInfo();
  ASSERT_TRUE(info.has_value()) << info.error().message();
  EXPECT_GT(info->Build, 0);
}

}  // namespace
}  // namespace frelo::winhost
