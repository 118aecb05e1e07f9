// The check on the system: the stand-in loader library beside this program, real message boxes answered by a
// thread of the test, the stand-in bootstrapper the build embeds. The boxes need a display (an X server for wine).
#include <windows.h>
#undef MessageBox

#include <gtest/gtest.h>

#include <filesystem>

#include "base/win32.h"
#include "shell/app/app.h"
#include "shell/host/windows/loader_windows.h"
#include "shell/host/windows/runtime_check.h"
#include "shell/host/windows/testing/box_answerer_windows.h"
#include "shell/host/windows/testing/standin_state_windows.h"
#include "shell/host/windows/testing/test_env_windows.h"
#include "shell/testing/recording_frontend.h"
#include "shell/testing/recording_logger.h"

namespace frelo::winhost {
namespace {

namespace standin = testing;

// Written out here, not taken from DefaultMessages, so a change to the defaults shows up as a
// failure.
constexpr char kUpdateQuestion[] =
    "The WebView2 runtime needs updating. Press Ok to download and install. Note: The installer will download "
    "silently so please wait.Press Ok to install.";
constexpr char kInstallQuestion[] =
    "The WebView2 runtime is required. Press Ok to download and install. Note: The installer will download silently "
    "so please wait.Press Ok to install.";
constexpr char kFailedToInstall[] = "The runtime failed to install correctly. Please try again.";

struct Call {
  std::wstring program;
  std::vector<std::wstring> arguments;
};

// Runs the check through the real system calls, with its surroundings moved into a folder of the
// test's own. The version file plays the installed runtime, and no file means none; the calls file
// tells whether and how the bootstrapper ran. Check answers the boxes and keeps what they showed
// in boxes_.
class RuntimeCheckWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The system hands out the temporary path without checking that it exists, so without this
    // folder the bootstrapper could not be written.
    std::filesystem::create_directories(temp_);
    // The temporary folder is this test's own, so tests running side by side write separate bootstrappers.
    env_.Set(L"TMP", temp_.wstring() + L"\\");
    env_.Set(L"TEMP", temp_.wstring() + L"\\");
    // The bootstrapper is started with this process's environment, so these variables reach it as
    // well as the loader in this process.
    env_.Set(standin::kVersionFileVariable, version_file_);
    env_.Set(standin::kCallsFileVariable, calls_file_);
    env_.Set(standin::kExitCodeVariable, std::nullopt);
    env_.Set(standin::kInstallsVariable, std::nullopt);
  }

  void Install(const std::wstring& version) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(standin::WriteTextFile(version_file_, version, /*append=*/false));
  }

  // The check, with the boxes it shows answered by `answers` (and cancelled beyond them).
  base::Result<std::string> Check(const options::App& app, std::deque<int> answers) {
    // Has to exist before Process is called, which blocks in each box until somebody answers it.
    standin::BoxAnswerer answerer(std::move(answers));
    base::Result<std::string> result = Process(app);
    // Replaced by every Check, so a test must look at the boxes of one run before starting the
    // next.
    boxes_ = answerer.Finish();
    return result;
  }

  // How the bootstrapper was called, run by run.
  std::vector<Call> Calls() {
    // A record is the program, the number of arguments and then one argument per line. "a.exe",
    // "0" with a newline after each splits into three lines, the last one empty, and gives one
    // call without arguments.
    std::vector<Call> calls;
    auto text = standin::ReadTextFile(calls_file_);
    // No file means the bootstrapper never ran, so the answer is an empty list.
    if (!text)
      return calls;
    std::vector<std::wstring> lines;
    // The <= also takes in the piece after a final newline, even when it is empty; the next start
    // is then past the end and stops the loop.
    for (size_t start = 0; start <= text->size();) {
      size_t end = text->find(L'\n', start);
      if (end == std::wstring::npos)
        end = text->size();
      lines.push_back(text->substr(start, end - start));
      start = end + 1;
    }
    // Needs two lines for a record, so the empty line at the end is not taken for another call.
    for (size_t i = 0; i + 1 < lines.size();) {
      Call call{lines[i], {}};
      size_t count = std::stoul(lines[i + 1]);
      // The second bound stops at the end of the lines if a record holds fewer arguments than it
      // announces.
      for (size_t k = 0; k < count && i + 2 + k < lines.size(); ++k)
        call.arguments.push_back(lines[i + 2 + k]);
      i += 2 + count;
      calls.push_back(call);
    }
    return calls;
  }

  std::wstring BootstrapperPath() const { return (temp_ / L"MicrosoftEdgeWebview2Setup.exe").wstring(); }

  // Must stay the first of these members: the paths below are built from it in declaration order,
  // and env_ is destroyed before the folder its values point to.
  standin::TempFolder dir_;
  std::filesystem::path temp_ = dir_.path() / L"temp";
  std::wstring version_file_ = dir_ / L"version";
  std::wstring calls_file_ = dir_ / L"calls";
  standin::ScopedEnv env_;
  std::vector<standin::SeenBox> boxes_;
};

// A version equal to the minimum is enough. The empty call list shows that the bootstrapper was
// not run unasked either.
TEST_F(RuntimeCheckWindowsTest, MinimumVersionPassesWithoutAQuestion) {
  Install(L"94.0.992.31");
  auto version = Check(options::App{}, {});
  ASSERT_TRUE(version.has_value()) << version.error().message();
  EXPECT_EQ(*version, "94.0.992.31");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(Calls().empty());
}

// Cancel comes before anything is written, so not even the bootstrapper's file may exist
// afterwards.
TEST_F(RuntimeCheckWindowsTest, OlderVersionAsksForAnUpdateAndCancelEndsTheStart) {
  Install(L"94.0.992.30");
  auto version = Check(options::App{}, {IDCANCEL});
  ASSERT_FALSE(version.has_value());
  EXPECT_EQ(version.error().message(), "WebView2 runtime not installed");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "Missing Requirements");
  EXPECT_EQ(boxes_[0].text, kUpdateQuestion);
  EXPECT_TRUE(boxes_[0].has_ok);
  EXPECT_TRUE(boxes_[0].has_cancel);
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(std::filesystem::exists(BootstrapperPath()));
}

TEST_F(RuntimeCheckWindowsTest, NoRuntimeAndOkRunsTheBootstrapperFromTheTemporaryFolder) {
  auto version = Check(options::App{}, {IDOK});
  ASSERT_TRUE(version.has_value()) << version.error().message();
  // Empty although the version file is filled by now: the check answers what it found before the
  // installation, and the new version shows only on the next start.
  EXPECT_EQ(*version, "");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "Missing Requirements");
  EXPECT_EQ(boxes_[0].text, kInstallQuestion);

  // Run once, from the temporary folder under its own name, without arguments; waited for (the version it
  // installs is there when the check returns) and deleted afterwards.
  std::vector<Call> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, BootstrapperPath());
  EXPECT_TRUE(calls[0].arguments.empty());
  EXPECT_FALSE(std::filesystem::exists(BootstrapperPath()));
  EXPECT_EQ(standin::ReadTextFile(version_file_), std::optional<std::wstring>(standin::kDefaultInstalledVersion));

  // The next start finds the installed runtime and asks nothing.
  auto next = Check(options::App{}, {});
  ASSERT_TRUE(next.has_value()) << next.error().message();
  EXPECT_EQ(*next, base::win32::Narrow(standin::kDefaultInstalledVersion));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(RuntimeCheckWindowsTest, FailedInstallationIsShownAndTheStartGoesOn) {
  env_.Set(standin::kExitCodeVariable, L"1603");
  // Two answers, one for the install question and one for the failure box.
  auto version = Check(options::App{}, {IDOK, IDOK});
  ASSERT_TRUE(version.has_value()) << version.error().message();
  EXPECT_EQ(*version, "");
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].text, kInstallQuestion);
  EXPECT_EQ(boxes_[1].caption, "Error");
  EXPECT_EQ(boxes_[1].text, kFailedToInstall);
  EXPECT_TRUE(boxes_[1].has_ok);
  EXPECT_FALSE(boxes_[1].has_cancel);
  EXPECT_EQ(Calls().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(BootstrapperPath()));
  EXPECT_FALSE(std::filesystem::exists(version_file_));
}

TEST_F(RuntimeCheckWindowsTest, BootstrapperThatCannotBeWrittenIsShownAndEndsTheStart) {
  // A temporary folder that does not exist.
  std::wstring missing = (dir_.path() / L"missing").wstring() + L"\\";
  // Both variables are changed, so that the system cannot fall back to the good folder SetUp put
  // in the other one.
  env_.Set(L"TMP", missing);
  env_.Set(L"TEMP", missing);
  auto version = Check(options::App{}, {IDOK, IDOK});
  ASSERT_FALSE(version.has_value());
  // Only the start is compared, because the reason after the colon is the system's own text. The
  // folder's closing backslash is part of the prefix.
  EXPECT_TRUE(version.error().message().starts_with("write " + base::win32::Narrow(missing) +
                                                    "MicrosoftEdgeWebview2Setup.exe: "))
      << version.error().message();
  // The first box is the install question; the second shows the very text that the check returns
  // as its error.
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1].caption, "Error");
  EXPECT_EQ(boxes_[1].text, version.error().message());
  EXPECT_TRUE(Calls().empty());
}

TEST_F(RuntimeCheckWindowsTest, BrowserFolderWithoutARuntimeFailsWithoutAQuestion) {
  // A usable runtime is installed, so an error can only come from the folder named in the options,
  // which exists but is empty.
  Install(L"94.0.992.31");
  std::filesystem::create_directories(dir_.path() / L"fixed");
  options::App app;
  app.Windows = std::make_shared<options::WindowsOptions>();
  app.Windows->WebviewBrowserPath = base::win32::Narrow(dir_ / L"fixed");
  auto version = Check(app, {});
  ASSERT_FALSE(version.has_value());
  EXPECT_EQ(version.error().message(),
            "The WebView2 runtime is manually specified, but It is not valid. Check minimum required version and "
            "webview2 path.");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(RuntimeCheckWindowsTest, PreflightAnswersTheInstalledVersion) {
  Install(L"101.0.1210.39");
  // Preflight is called directly and not through Check, so the test sets up its own answerer; no
  // box is expected to use it.
  standin::BoxAnswerer answerer({});
  auto installed = Preflight(options::App{});
  EXPECT_TRUE(answerer.Finish().empty());
  ASSERT_TRUE(installed.has_value()) << installed.error().message();
  EXPECT_EQ(*installed, std::optional<std::string>("101.0.1210.39"));
}

// The check as the runner's preflight step: the installed version is logged, a runtime that stays missing ends
// the creation before the host is made.
TEST_F(RuntimeCheckWindowsTest, RunnerTakesTheCheckAsItsPreflightStep) {
  // The installed round has to come first, as the missing one relies on the file being emptied at
  // the end of the round before.
  for (bool installed : {true, false}) {
    SCOPED_TRACE(installed);
    if (installed)
      Install(L"94.0.992.31");
    auto out = std::make_shared<frelo::testing::RecordingLogger>();
    options::App app;
    app.Logger = out;
    // The version line is logged at debug level, so the level is set to let it through.
    app.LogLevelProduction = logger::LogLevel::kDebug;
    // Records whether the creation got as far as making the front end, which must not happen when
    // the check fails.
    bool host_made = false;
    app::Host host;
    host.NewFrontend = [&](const app::HostParts&) {
      host_made = true;
      return std::make_shared<frelo::testing::RecordingFrontend>();
    };
    host.Preflight = Preflight;

    // Only the round without a runtime uses this Cancel; with one installed no box appears.
    standin::BoxAnswerer answerer({IDCANCEL});
    auto created = app::CreateApp(&app, host);
    std::vector<standin::SeenBox> boxes = answerer.Finish();
    if (installed) {
      ASSERT_TRUE(created.has_value()) << created.error().message();
      EXPECT_TRUE(boxes.empty());
      EXPECT_TRUE(
          out->Has("debug:WebView2 Runtime Version '94.0.992.31' installed. Minimum version required: 94.0.992.31."));
    } else {
      ASSERT_FALSE(created.has_value());
      EXPECT_EQ(created.error().message(), "WebView2 runtime not installed");
      EXPECT_EQ(boxes.size(), 1u);
      EXPECT_FALSE(host_made);
    }
    // An empty version file counts as no runtime, which prepares the second round.
    ASSERT_TRUE(standin::WriteTextFile(version_file_, L"", /*append=*/false));
  }
}

// Here the answer passes through a real box, so the test also shows that text and caption arrive
// unchanged and in the right places.
TEST_F(RuntimeCheckWindowsTest, ConfirmIsTrueForOkOnly) {
  for (int answer : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(answer);
    standin::BoxAnswerer answerer({answer});
    auto ok = Confirm("Go on?", "Velmo test");
    std::vector<standin::SeenBox> boxes = answerer.Finish();
    ASSERT_TRUE(ok.has_value()) << ok.error().message();
    EXPECT_EQ(*ok, answer == IDOK);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Velmo test");
    EXPECT_EQ(boxes[0].text, "Go on?");
  }
}

TEST_F(RuntimeCheckWindowsTest, TextThatCannotReachTheSystemIsAnError) {
  // Should a box appear after all, it is cancelled and reported by Finish instead of holding up
  // the test.
  standin::BoxAnswerer answerer({});
  // The length is given because a string built from the literal alone would end at the NUL: "cut",
  // the NUL and "short" make 3 + 1 + 5 = 9 characters. The error quotes only the part before the
  // NUL.
  auto pressed = MessageBox(std::string("cut\0short", 9), "caption", kMessageBoxOk);
  EXPECT_TRUE(answerer.Finish().empty());
  ASSERT_FALSE(pressed.has_value());
  EXPECT_EQ(pressed.error().message(), "text holds a NUL character: cut");
}

}  // namespace
}  // namespace frelo::winhost
