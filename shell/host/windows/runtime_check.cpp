#include "shell/host/windows/runtime_check.h"

namespace frelo::winhost {

options::Messages DefaultMessages() {
  options::Messages m;
  m.InstallationRequired =
      "The WebView2 runtime is required. Press Ok to download and install. Note: The installer will download "
      "silently so please wait.";
  m.UpdateRequired =
      "The WebView2 runtime needs updating. Press Ok to download and install. Note: The installer will download "
      "silently so please wait.";
  m.MissingRequirements = "Missing Requirements";
  m.Webview2NotInstalled = "WebView2 runtime not installed";
  m.Error = "Error";
  m.FailedToInstall = "The runtime failed to install correctly. Please try again.";
  m.DownloadPage =
      "This application requires the WebView2 runtime. Press OK to open the download page. Minimum version required: ";
  m.PressOKToInstall = "Press Ok to install.";
  m.ContactAdmin =
      "The WebView2 runtime is required to run this application. Please contact your system administrator.";
  m.InvalidFixedWebview2 =
      "The WebView2 runtime is manually specified, but It is not valid. Check minimum required version and webview2 "
      "path.";
  m.WebView2ProcessCrash = "The WebView2 process crashed and the application needs to be restarted.";
  return m;
}

base::Result<bool> Confirm(RuntimePlatform& platform, const std::string& text, const std::string& caption) {
  int pressed = TRY(platform.ShowMessageBox(text, caption, kMessageBoxOkCancel));
  return pressed == kPressedOk;
}

namespace {

enum class Need { kInstall, kUpdate };

// Writes the bootstrapper, runs it and deletes it. Answers whether the runtime counts as installed; an error of
// writing, starting or deleting ends the step. The file stays when writing or starting failed, so that nothing
// is deleted that this step did not finish.
base::Result<bool> RunBootstrapper(RuntimePlatform& platform) {
  std::string path = TRY(platform.WriteBootstrapper());
  RuntimePlatform::RunOutcome outcome = TRY(platform.RunAndWait(path));
  // A wait that failed says nothing about the installation; the web view's creation finds out later.
  bool installed = !outcome.waited || outcome.exit_code == 0;
  TRY(platform.RemoveFile(path));
  return installed;
}

base::Status Install(RuntimePlatform& platform, const options::Messages& messages, Need need) {
  std::string question = need == Need::kUpdate ? messages.UpdateRequired : messages.InstallationRequired;
  question += messages.PressOKToInstall;
  bool ok = TRY(Confirm(platform, question, messages.MissingRequirements));
  if (!ok)
    return base::Fail(messages.Webview2NotInstalled);

  base::Result<bool> installed = RunBootstrapper(platform);
  if (!installed) {
    // The user is told why before the start ends; what the box itself answers changes nothing.
    (void)platform.ShowMessageBox(installed.error().message(), messages.Error, kMessageBoxIconError);  // best-effort
    return base::Fail(installed.error());
  }
  if (!*installed) {
    // The start goes on: the web view's creation reports a runtime that is still missing.
    TRY(platform.ShowMessageBox(messages.FailedToInstall, messages.Error, kMessageBoxIconError));
  }
  return base::Ok();
}

}  // namespace

base::Result<std::string> Process(const options::App& app, RuntimePlatform& platform) {
  options::Messages messages = DefaultMessages();
  std::string browser_folder;
  if (app.Windows) {
    if (app.Windows->Messages)
      messages = *app.Windows->Messages;
    browser_folder = app.Windows->WebviewBrowserPath;
  }

  std::string installed = TRY(platform.AvailableBrowserVersion(browser_folder));
  Need need = Need::kInstall;
  if (!installed.empty()) {
    int order = TRY(platform.CompareBrowserVersions(installed, kMinimumRuntimeVersion));
    if (order >= 0)
      return installed;
    need = Need::kUpdate;
  }

  // A runtime the options point at is the application's to supply; the installer cannot put one there.
  if (!browser_folder.empty())
    return base::Fail(messages.InvalidFixedWebview2);

  TRY(Install(platform, messages, need));
  return installed;
}

}  // namespace frelo::winhost
