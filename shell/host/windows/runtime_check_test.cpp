/*
 * Runs the check against a scripted platform and compares both its answer and the full sequence of
 * system calls it made. Each table case arranges a FakePlatform and the options, and the loop
 * hands them to Process. The fake turns every call into one line of text and then answers from its
 * scripted fields. Platform and options are made afresh for each case, so nothing carries over.
 * Two smaller tests cover how Confirm reads the pressed button and the default texts that no table
 * case displays.
 */
#include "shell/host/windows/runtime_check.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/host/windows/testing/version_compare.h"

namespace frelo::winhost {
namespace {

// The question and the press-OK sentence are separate option texts joined with nothing between
// them, hence "wait.Press" without a space. The case with its own texts shows the same join:
// "Update? " and "OK installs." become "Update? OK installs.".
constexpr char kInstallQuestion[] =
    "The WebView2 runtime is required. Press Ok to download and install. Note: The installer will download silently "
    "so please wait.Press Ok to install.";
constexpr char kUpdateQuestion[] =
    "The WebView2 runtime needs updating. Press Ok to download and install. Note: The installer will download "
    "silently so please wait.Press Ok to install.";
constexpr char kFailedToInstall[] = "The runtime failed to install correctly. Please try again.";
// The path the fake claims to have written. The run and remove lines must carry exactly this,
// which shows that the check passes on the path it was given.
constexpr char kBootstrapperPath[] = "T:\\tmp\\MicrosoftEdgeWebview2Setup.exe";

// The system as the check sees it, recording every call in order.
class FakePlatform : public RuntimePlatform {
 public:
  // Installed versions by browser folder ("" is the installed runtime); a missing entry means none.
  std::map<std::string, std::string> versions;
  // When an error field is set, its call is still recorded and then fails with this text.
  std::optional<std::string> query_error;
  std::optional<std::string> compare_error;
  // Buttons pressed, one per box; a box beyond the list is answered with OK.
  std::deque<int> answers;
  // Applies to every box of a case and is looked at before the answers, so a failing box uses up
  // none of them.
  std::optional<std::string> box_error;
  std::optional<std::string> write_error;
  std::optional<std::string> start_error;
  // Left alone it means a run that was waited for and ended with code 0, so a case sets only what
  // differs from success.
  RunOutcome outcome;
  std::optional<std::string> remove_error;

  // One line per call with its arguments, added before any scripted failure, so the failing call
  // is the last line unless the check reacts with an error box.
  std::vector<std::string> calls;

  base::Result<std::string> AvailableBrowserVersion(const std::string& folder) override {
    calls.push_back("query '" + folder + "'");
    if (query_error)
      return base::Fail(*query_error);
    // Uses find so that asking does not add an entry. A folder without one gives the empty string,
    // which the interface defines as no runtime.
    auto it = versions.find(folder);
    return it == versions.end() ? std::string() : it->second;
  }
  base::Result<int> CompareBrowserVersions(const std::string& a, const std::string& b) override {
    calls.push_back("compare " + a + " " + b);
    if (compare_error)
      return base::Fail(*compare_error);
    // The helper's result is used without a check, so the versions in a case must be ones it can
    // compare.
    return *testing::CompareVersions(a, b);
  }
  base::Result<int> ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    // Flags are written in decimal: OK with Cancel reads "box 1", and the error icon with a lone
    // OK (0x10 and 0x0) reads "box 16".
    calls.push_back("box " + std::to_string(flags) + " [" + caption + "] " + text);
    if (box_error)
      return base::Fail(*box_error);
    // Answering OK by default lets a case reach the installer without listing buttons; one that
    // wants Cancel has to say so.
    if (answers.empty())
      return kPressedOk;
    int pressed = answers.front();
    answers.pop_front();
    return pressed;
  }
  base::Result<std::string> WriteBootstrapper() override {
    calls.push_back("write");
    if (write_error)
      return base::Fail(*write_error);
    return std::string(kBootstrapperPath);
  }
  base::Result<RunOutcome> RunAndWait(const std::string& path) override {
    calls.push_back("run " + path);
    if (start_error)
      return base::Fail(*start_error);
    return outcome;
  }
  base::Status RemoveFile(const std::string& path) override {
    calls.push_back("remove " + path);
    if (remove_error)
      return base::Fail(*remove_error);
    return base::Ok();
  }
};

// Exactly one of version and error is set in a case, and the loop picks its assertions by whether
// error is present.
struct Case {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*arrange)(FakePlatform&, options::App&);
  // The version answered, or the error's text.
  std::optional<std::string> version;
  std::optional<std::string> error;
  // Compared as a whole and in order, so an extra call fails the case just as a missing one does.
  std::vector<std::string> calls;
};

const std::string kQueryDefault = "query ''";
const std::string kCompare30 = "compare 94.0.992.30 94.0.992.31";
const std::string kAskInstall = std::string("box 1 [Missing Requirements] ") + kInstallQuestion;
const std::string kAskUpdate = std::string("box 1 [Missing Requirements] ") + kUpdateQuestion;
const std::string kRun = std::string("run ") + kBootstrapperPath;
const std::string kRemove = std::string("remove ") + kBootstrapperPath;

// Wherever the bootstrapper has run, its removal is expected before the box about a bad exit code,
// so the file is already gone while that box waits for the user. A failed write, start or removal
// ends the start, while a bad exit code only shows a box.
TEST(RuntimeCheckTest, CasesInOrder) {
  const std::vector<Case> cases = {
      {"the minimum version passes without a question",
       [](FakePlatform& p, options::App&) { p.versions[""] = "94.0.992.31"; },
       "94.0.992.31",
       std::nullopt,
       {kQueryDefault, "compare 94.0.992.31 94.0.992.31"}},
      {"a newer channel build passes",
       [](FakePlatform& p, options::App&) { p.versions[""] = "120.0.1 beta"; },
       "120.0.1 beta",
       std::nullopt,
       {kQueryDefault, "compare 120.0.1 beta 94.0.992.31"}},
      {"an older runtime is updated after OK",
       [](FakePlatform& p, options::App&) { p.versions[""] = "94.0.992.30"; },
       "94.0.992.30",
       std::nullopt,
       {kQueryDefault, kCompare30, kAskUpdate, "write", kRun, kRemove}},
      {"no runtime is installed after OK",
       [](FakePlatform&, options::App&) {},
       "",
       std::nullopt,
       {kQueryDefault, kAskInstall, "write", kRun, kRemove}},
      {"cancel on the update question ends the start",
       [](FakePlatform& p, options::App&) {
         p.versions[""] = "94.0.992.30";
         // 2 is the system's result for Cancel; the header names only the value for OK.
         p.answers = {2};
       },
       std::nullopt,
       "WebView2 runtime not installed",
       {kQueryDefault, kCompare30, kAskUpdate}},
      {"cancel on the install question ends the start",
       [](FakePlatform& p, options::App&) { p.answers = {2}; },
       std::nullopt,
       "WebView2 runtime not installed",
       {kQueryDefault, kAskInstall}},
      {"a question that cannot be shown ends the start with its error",
       [](FakePlatform& p, options::App&) { p.box_error = "no desktop"; },
       std::nullopt,
       "no desktop",
       {kQueryDefault, kAskInstall}},
      {"a failed version query ends the start and shows nothing",
       [](FakePlatform& p, options::App&) { p.query_error = "the loader is missing"; },
       std::nullopt,
       "the loader is missing",
       {kQueryDefault}},
      {"a failed comparison ends the start and shows nothing",
       [](FakePlatform& p, options::App&) {
         // An installed version is needed to get as far as the comparison: with none, the check
         // goes straight to the install question.
         p.versions[""] = "94.0.992.30";
         p.compare_error = "bad version";
       },
       std::nullopt,
       "bad version",
       {kQueryDefault, kCompare30}},
      {"a bootstrapper that cannot be written is shown and ends the start",
       [](FakePlatform& p, options::App&) { p.write_error = "write: disk full"; },
       std::nullopt,
       "write: disk full",
       {kQueryDefault, kAskInstall, "write", "box 16 [Error] write: disk full"}},
      {"a bootstrapper that cannot be started is shown, ends the start and is not deleted",
       [](FakePlatform& p, options::App&) { p.start_error = "start: access denied"; },
       std::nullopt,
       "start: access denied",
       {kQueryDefault, kAskInstall, "write", kRun, "box 16 [Error] start: access denied"}},
      {"a bootstrapper that cannot be deleted is shown and ends the start",
       [](FakePlatform& p, options::App&) { p.remove_error = "remove: in use"; },
       std::nullopt,
       "remove: in use",
       {kQueryDefault, kAskInstall, "write", kRun, kRemove, "box 16 [Error] remove: in use"}},
      {"a failed installation is shown and the start goes on",
       [](FakePlatform& p, options::App&) { p.outcome.exit_code = 1602; },
       "",
       std::nullopt,
       {kQueryDefault, kAskInstall, "write", kRun, kRemove, std::string("box 16 [Error] ") + kFailedToInstall}},
      {"a failed update is shown and the start goes on with the old version",
       [](FakePlatform& p, options::App&) {
         // The version answered is the one found at the start; the expected calls hold no second
         // query after the run.
         p.versions[""] = "94.0.992.30";
         p.outcome.exit_code = 1;
       },
       "94.0.992.30",
       std::nullopt,
       {kQueryDefault, kCompare30, kAskUpdate, "write", kRun, kRemove,
        std::string("box 16 [Error] ") + kFailedToInstall}},
      {"a failed wait counts as installed",
       [](FakePlatform& p, options::App&) {
         p.outcome.waited = false;
         // A nonzero code is set on purpose. With waited false the code counts as unknown, so no
         // failure box may follow even though 259 is not 0.
         p.outcome.exit_code = 259;
       },
       "",
       std::nullopt,
       {kQueryDefault, kAskInstall, "write", kRun, kRemove}},
      {"a browser folder without a runtime fails without a question",
       [](FakePlatform& p, options::App& app) {
         // A good runtime is installed as well, to show that it is not used as a fallback: only
         // the named folder is queried.
         p.versions[""] = "94.0.992.31";
         app.Windows = std::make_shared<options::WindowsOptions>();
         app.Windows->WebviewBrowserPath = "C:\\fixed";
       },
       std::nullopt,
       "The WebView2 runtime is manually specified, but It is not valid. Check minimum required version and webview2 "
       "path.",
       {"query 'C:\\fixed'"}},
      {"a browser folder with an older runtime fails without a question",
       [](FakePlatform& p, options::App& app) {
         // Too old gives the same error as missing, and neither offers an installation, since the
         // bootstrapper is not what fills a folder named in the options.
         p.versions["C:\\fixed"] = "94.0.992.30";
         app.Windows = std::make_shared<options::WindowsOptions>();
         app.Windows->WebviewBrowserPath = "C:\\fixed";
       },
       std::nullopt,
       "The WebView2 runtime is manually specified, but It is not valid. Check minimum required version and webview2 "
       "path.",
       {"query 'C:\\fixed'", kCompare30}},
      {"a browser folder with a usable runtime passes",
       [](FakePlatform& p, options::App& app) {
         // Newer only when the parts are compared as numbers: 100 is above 94, while as text "1"
         // sorts before "9".
         p.versions["C:\\fixed"] = "100.0";
         app.Windows = std::make_shared<options::WindowsOptions>();
         app.Windows->WebviewBrowserPath = "C:\\fixed";
       },
       "100.0",
       std::nullopt,
       {"query 'C:\\fixed'", "compare 100.0 94.0.992.31"}},
      {"a Windows record without messages keeps the default texts",
       [](FakePlatform& p, options::App& app) {
         // Cancel keeps the case short, since the question alone shows which texts are in use.
         p.answers = {2};
         app.Windows = std::make_shared<options::WindowsOptions>();
       },
       std::nullopt,
       "WebView2 runtime not installed",
       {kQueryDefault, kAskInstall}},
      {"the options' own texts replace the defaults",
       [](FakePlatform& p, options::App& app) {
         // An old version and a nonzero exit code together bring up both boxes, so all five
         // replaced texts appear in one case.
         p.versions[""] = "1.0";
         p.outcome.exit_code = 5;
         app.Windows = std::make_shared<options::WindowsOptions>();
         app.Windows->Messages = std::make_shared<options::Messages>();
         app.Windows->Messages->UpdateRequired = "Update? ";
         app.Windows->Messages->PressOKToInstall = "OK installs.";
         app.Windows->Messages->MissingRequirements = "Needed";
         app.Windows->Messages->Error = "Oops";
         app.Windows->Messages->FailedToInstall = "It failed.";
       },
       "1.0",
       std::nullopt,
       {kQueryDefault, "compare 1.0 94.0.992.31", "box 1 [Needed] Update? OK installs.", "write", kRun, kRemove,
        "box 16 [Oops] It failed."}},
  };
  for (const Case& c : cases) {
    // Names the case in any failure, which would otherwise point only at the shared loop body.
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    options::App app;
    c.arrange(platform, app);
    base::Result<std::string> result = Process(app, platform);
    if (c.error) {
      // The value is read only when the assertion fails, which is when there is one. A failed
      // ASSERT also leaves the whole test, so later cases do not run.
      ASSERT_FALSE(result.has_value()) << *result;
      EXPECT_EQ(result.error().message(), *c.error);
    } else {
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_EQ(*result, *c.version);
    }
    // Checked for failing cases too, since what was done before the error matters as much as its
    // text.
    EXPECT_EQ(platform.calls, c.calls);
  }
}

// Any button other than 1 must read as false without becoming an error. The recorded line also
// pins the order of text and caption and the OK with Cancel flag.
TEST(RuntimeCheckTest, ConfirmIsTrueOnlyForOk) {
  for (int pressed : {1, 2, 7}) {
    SCOPED_TRACE(pressed);
    FakePlatform platform;
    platform.answers = {pressed};
    base::Result<bool> ok = Confirm(platform, "text", "caption");
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, pressed == kPressedOk);
    EXPECT_EQ(platform.calls, std::vector<std::string>{"box 1 [caption] text"});
  }
}

// The comparison is exact, down to the space after the closing colon of the download text.
TEST(RuntimeCheckTest, DefaultTextsNotShownByTheCheck) {
  options::Messages m = DefaultMessages();
  EXPECT_EQ(m.DownloadPage,
            "This application requires the WebView2 runtime. Press OK to open the download page. Minimum version "
            "required: ");
  EXPECT_EQ(m.ContactAdmin,
            "The WebView2 runtime is required to run this application. Please contact your system administrator.");
  EXPECT_EQ(m.WebView2ProcessCrash, "The WebView2 process crashed and the application needs to be restarted.");
}

}  // namespace
}  // namespace frelo::winhost
