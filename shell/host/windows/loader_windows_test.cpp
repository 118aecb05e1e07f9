#include "shell/host/windows/loader_windows.h"

#include <gtest/gtest.h>

#include "base/win32.h"
#include "shell/host/windows/testing/standin_state_windows.h"
#include "shell/host/windows/testing/test_env_windows.h"

namespace frelo::winhost {
namespace {

namespace standin = testing;

// The stand-in loader library sits beside this test program, as the real one sits beside the application.
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set(standin::kVersionFileVariable, version_file_);
    auto loader = Loader::Shared();
    ASSERT_TRUE(loader.has_value()) << loader.error().message();
    loader_ = *loader;
  }

  // Declared before `version_file_`, whose initialiser uses it; members are initialised in
  // declaration order.
  standin::TempFolder dir_;
  std::wstring version_file_ = dir_ / L"version";
  standin::ScopedEnv env_;
  const Loader* loader_ = nullptr;
};

// The version file is never written here, so a missing runtime has to come back as a successful
// empty string, not as an error.
TEST_F(LoaderTest, NoRuntimeIsAnEmptyVersion) {
  auto version = loader_->AvailableBrowserVersion("");
  ASSERT_TRUE(version.has_value()) << version.error().message();
  EXPECT_EQ(*version, "");
}

TEST_F(LoaderTest, InstalledVersionIsAnswered) {
  ASSERT_TRUE(standin::WriteTextFile(version_file_, L"94.0.992.31", /*append=*/false));
  auto version = loader_->AvailableBrowserVersion("");
  ASSERT_TRUE(version.has_value()) << version.error().message();
  EXPECT_EQ(*version, "94.0.992.31");
}

TEST_F(LoaderTest, BrowserFolderIsPassedOn) {
  ASSERT_TRUE(standin::WriteTextFile(version_file_, L"94.0.992.31", /*append=*/false));
  std::filesystem::create_directories(dir_.path() / L"fixed");
  std::filesystem::create_directories(dir_.path() / L"empty");
  ASSERT_TRUE(standin::WriteTextFile(dir_ / L"fixed\\WebView2Standin.version", L"100.0.1", /*append=*/false));

  auto fixed = loader_->AvailableBrowserVersion(base::win32::Narrow(dir_ / L"fixed"));
  ASSERT_TRUE(fixed.has_value()) << fixed.error().message();
  EXPECT_EQ(*fixed, "100.0.1");
  auto empty = loader_->AvailableBrowserVersion(base::win32::Narrow(dir_ / L"empty"));
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  EXPECT_EQ(*empty, "");
}

// Without the variable (the program started by hand) the stand-ins keep the version in the user's registry.
TEST_F(LoaderTest, StandinKeepsTheVersionInTheRegistryWithoutTheVariable) {
  env_.Set(standin::kVersionFileVariable, std::nullopt);
  ASSERT_TRUE(standin::SetInstalledVersion(L"109.0.1518.78"));
  auto version = loader_->AvailableBrowserVersion("");
  // Deleted before the assertions, because a failing ASSERT leaves the test at once and would
  // leave the key in the user's registry.
  RegDeleteTreeW(HKEY_CURRENT_USER, standin::kRegistryKey);
  ASSERT_TRUE(version.has_value()) << version.error().message();
  EXPECT_EQ(*version, "109.0.1518.78");
  auto removed = loader_->AvailableBrowserVersion("");
  ASSERT_TRUE(removed.has_value()) << removed.error().message();
  EXPECT_EQ(*removed, "");
}

TEST_F(LoaderTest, VersionsCompareAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"94.0.992.30", "94.0.992.31", -1}, {"94.0.992.31", "94.0.992.31", 0},      {"94.0.1000.0", "94.0.992.31", 1},
      {"100.0", "94.0.992.31", 1},        {"94.0.992.31 beta", "94.0.992.31", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto order = loader_->CompareBrowserVersions(c.a, c.b);
    ASSERT_TRUE(order.has_value()) << order.error().message();
    EXPECT_EQ(*order, c.order);
  }
  auto bad = loader_->CompareBrowserVersions("not a version", "94.0.992.31");
  ASSERT_FALSE(bad.has_value());
  // `HresultText` puts the call's name first and the code last in parentheses; the system's text
  // between them is not compared.
  EXPECT_TRUE(bad.error().message().starts_with("CompareBrowserVersions: ")) << bad.error().message();
  EXPECT_TRUE(bad.error().message().ends_with(" (0x80070057)")) << bad.error().message();
}

TEST_F(LoaderTest, EnvironmentCallIsKeptForTheWebView) {
  EXPECT_NE(loader_->CreateEnvironmentWithOptions(), nullptr);
}

TEST(LoaderPathTest, LoaderIsLookedForBesideTheProgram) {
  wchar_t program[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring expected(program, n);
  expected = expected.substr(0, expected.find_last_of(L'\\') + 1) + L"WebView2Loader.dll";
  EXPECT_EQ(LoaderPathBesideProgram(), expected);
}

TEST(LoaderPathTest, MissingLibraryIsAClearError) {
  auto loader = Loader::Load(L"C:\\no-such-folder\\WebView2Loader.dll");
  ASSERT_FALSE(loader.has_value());
  EXPECT_TRUE(loader.error().message().starts_with("load the web view loader C:\\no-such-folder\\WebView2Loader.dll: "))
      << loader.error().message();
}

TEST(LoaderPathTest, MissingExportIsAClearError) {
  // A library that exists but is no loader.
  wchar_t system[MAX_PATH];
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  // `LoadLibraryW` succeeds here, so the failure comes from the first export `Load` looks up,
  // which is the one the message must name.
  std::wstring kernel32 = std::wstring(system, n) + L"\\kernel32.dll";
  auto loader = Loader::Load(kernel32);
  ASSERT_FALSE(loader.has_value());
  EXPECT_TRUE(loader.error().message().starts_with("the web view loader " + base::win32::Narrow(kernel32) +
                                                   " has no function GetAvailableCoreWebView2BrowserVersionString: "))
      << loader.error().message();
}

}  // namespace
}  // namespace frelo::winhost
