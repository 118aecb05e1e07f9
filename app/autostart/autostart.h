// Start at login: makes the desktop session start the program, minimised, when the user logs in.
//
// `Manager` keeps one start-up entry per application name and can create it (`Enable`), delete it (`Disable`) and
// tell whether it exists (`IsEnabled`). Two forms exist and both are built everywhere, so tests can cover each:
//  - the Windows form keeps a value under the current user's Run key and changes it by running the "reg" console
//    tool found on the search path (never through the registry functions);
//  - the Linux form keeps an XDG autostart entry, "<appName>.desktop" in $XDG_CONFIG_HOME/autostart (or
//    ~/.config/autostart), written atomically.
// `PlatformForm()` picks the form of the platform the program was built for. Both forms start the program with the
// one option "--minimized". A Manager never changes after `New`; its operations may be called from any thread.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace velmo::autostart {

enum class Form { kWindows, kLinux };
// The form of the platform this program was built for.
Form PlatformForm();

struct Options {
  Form form = PlatformForm();
  // The program to start; empty means the running executable. A relative path is taken from the working folder.
  std::string execPath;
};

class Manager {
 public:
  // Errors: "get executable path: %w", "get absolute path: %w".
  [[nodiscard]] static base::Result<Manager> New(std::string appName, Options options = {});

  // Creates the entry or overwrites it.
  [[nodiscard]] base::Status Enable() const;
  // Deletes the entry; a missing entry counts as success.
  [[nodiscard]] base::Status Disable() const;
  // Whether the entry exists, whatever it holds. A missing entry is `false`, not an error.
  [[nodiscard]] base::Result<bool> IsEnabled() const;

  const std::string& appName() const { return appName_; }
  const std::string& execPath() const { return execPath_; }

 private:
  Manager(std::string appName, std::string execPath, Form form)
      : appName_(std::move(appName)), execPath_(std::move(execPath)), form_(form) {}

  base::Status enableWindows() const;
  base::Status disableWindows() const;
  base::Result<bool> isEnabledWindows() const;
  base::Status enableLinux() const;
  base::Status disableLinux() const;
  base::Result<bool> isEnabledLinux() const;

  std::string appName_;
  std::string execPath_;
  Form form_;
};

// Creates the entry when it is missing. The start-up sequence runs this on a task of its own at every start with a
// valid token, so the entry comes back even after the user switched it off.
void EnableByDefault(const Manager& manager);

// What the forms need of the platform; one implementation file per platform.
namespace internal {

struct ToolRun {
  std::string output;        // standard output and standard error together
  int exit_code = -1;        // valid when `abnormal_end` is empty
  std::string abnormal_end;  // why the tool did not exit normally ("signal: 9"), or empty
};
// Runs `tool` (looked up on the search path) with `args` as separate arguments, without a window, and waits for
// it. Fails only when the tool cannot be started.
[[nodiscard]] base::Result<ToolRun> RunTool(const std::string& tool, const std::vector<std::string>& args);
// The path of the running executable.
[[nodiscard]] base::Result<std::string> ExecutablePath();
// One argument in the form a Windows program's command line needs (the rules of CommandLineToArgvW).
std::string QuoteWindowsArgument(const std::string& arg);
// The Exec value of a desktop entry that runs `path` with `args`.
std::string DesktopExec(const std::string& path, const std::vector<std::string>& args);

}  // namespace internal

}  // namespace velmo::autostart
