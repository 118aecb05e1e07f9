// The web view runtime check and installer of the Windows host.
//
// Before the shell creates anything, the runner's preflight step asks which web view runtime the system has. When
// there is none, or one older than the minimum, the user is asked whether to install it; on OK the bootstrapper
// carried inside the program is written to the temporary folder, run without arguments, waited for and deleted.
//
// The decisions live here, apart from the system: every call that touches the platform (the loader library's
// version query and comparison, message boxes, writing, running and deleting the bootstrapper) goes through
// `RuntimePlatform`, so the whole table of cases runs in any build. The Windows form of the platform and the
// entry points the runner uses (`Process`, `MessageBox`, `Confirm`, `Preflight`) are in runtime_check_windows.cpp.
//
// Everything here runs once per process on the main thread, before any window of the shell exists, so the
// message boxes have no owner window.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "shell/options/options.h"

namespace frelo::winhost {

// The oldest runtime the web view works with.
inline constexpr char kMinimumRuntimeVersion[] = "94.0.992.31";

// The file name the bootstrapper is written under, in the system's temporary folder.
inline constexpr char kBootstrapperFileName[] = "MicrosoftEdgeWebview2Setup.exe";

// Message box flags and results, with the system's values (the platform layer passes them through unchanged).
inline constexpr unsigned kMessageBoxOk = 0x0;
inline constexpr unsigned kMessageBoxOkCancel = 0x1;
inline constexpr unsigned kMessageBoxIconError = 0x10;
inline constexpr int kPressedOk = 1;

// The texts the check shows when the options carry none of their own.
options::Messages DefaultMessages();

// The system calls of the check and installer.
class RuntimePlatform {
 public:
  virtual ~RuntimePlatform() = default;

  // The version of the installed runtime (of the one in `browser_folder` when it is not empty); empty when there
  // is none. An error means the question could not be asked (the loader library is missing, for example).
  [[nodiscard]] virtual base::Result<std::string> AvailableBrowserVersion(const std::string& browser_folder) = 0;
  // -1, 0 or 1 as `a` is older than, the same as or newer than `b`.
  [[nodiscard]] virtual base::Result<int> CompareBrowserVersions(const std::string& a, const std::string& b) = 0;
  // Shows a message box without an owner window and answers the pressed button.
  [[nodiscard]] virtual base::Result<int> ShowMessageBox(const std::string& text,
                                                         const std::string& caption,
                                                         unsigned flags) = 0;

  // How a run of the bootstrapper ended, once it was started.
  struct RunOutcome {
    // False when the program could not be waited for; its exit code is then unknown.
    bool waited = true;
    unsigned long exit_code = 0;
  };
  // Writes the bootstrapper into the temporary folder and answers the path of the file.
  [[nodiscard]] virtual base::Result<std::string> WriteBootstrapper() = 0;
  // Starts the program at `path` without arguments and waits for it to end. An error means it did not start.
  [[nodiscard]] virtual base::Result<RunOutcome> RunAndWait(const std::string& path) = 0;
  [[nodiscard]] virtual base::Status RemoveFile(const std::string& path) = 0;
};

// A box with OK and Cancel; true when OK was pressed.
[[nodiscard]] base::Result<bool> Confirm(RuntimePlatform& platform,
                                         const std::string& text,
                                         const std::string& caption);

// The check: the installed version (possibly empty after an installation that did not take), or the error that
// ends the shell's start.
[[nodiscard]] base::Result<std::string> Process(const options::App& app, RuntimePlatform& platform);

// The system's forms (Windows builds only). Files that include <windows.h> as well must undefine its
// `MessageBox` macro before using these names.

// The check on the system: the loader library beside the program, real message boxes, the bootstrapper built
// into the program.
[[nodiscard]] base::Result<std::string> Process(const options::App& app);
// The check in the form the runner's preflight step takes: the installed version, or nothing when none is known.
[[nodiscard]] base::Result<std::optional<std::string>> Preflight(const options::App& app);
// MessageBoxW without an owner window. A text that cannot be handed to the system (one holding a NUL) is an error.
[[nodiscard]] base::Result<int> MessageBox(const std::string& text, const std::string& caption, unsigned flags);
[[nodiscard]] base::Result<bool> Confirm(const std::string& text, const std::string& caption);

}  // namespace frelo::winhost
