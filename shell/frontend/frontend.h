// The host operations that the shell core calls on the platform host (the window and its web view).
//
// A host implements `Frontend`; the runner creates it through the host's factory, the dispatcher drives it with
// the page's window messages, and the runtime calls reach it through the shell context's "frontend" value. Any
// task may call any operation: the host itself moves window work to the window's thread. `Run` and
// `RunMainLoop` are called on the main thread only, by the runner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "shell/options/options.h"

namespace frelo::frontend {

struct ScreenSize {
  std::int64_t Width = 0;
  std::int64_t Height = 0;
};

struct Screen {
  bool IsCurrent = false;
  bool IsPrimary = false;
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  ScreenSize Size;
  ScreenSize PhysicalSize;
};
base::Json ToJson(const ScreenSize& s);  // "width", "height"
base::Json ToJson(const Screen& s);      // "isCurrent", "isPrimary", "width", "height", "size", "physicalSize"

// Dialog options: part of the interface, filled by no caller in this system.
struct FileFilter {
  std::string DisplayName;
  std::string Pattern;
};
struct OpenDialogOptions {
  std::string DefaultDirectory;
  std::string DefaultFilename;
  std::string Title;
  std::vector<FileFilter> Filters;
  bool ShowHiddenFiles = false;
  bool CanCreateDirectories = false;
  bool ResolvesAliases = false;
  bool TreatPackagesAsDirectories = false;
};
struct SaveDialogOptions {
  std::string DefaultDirectory;
  std::string DefaultFilename;
  std::string Title;
  std::vector<FileFilter> Filters;
  bool ShowHiddenFiles = false;
  bool CanCreateDirectories = false;
  bool TreatPackagesAsDirectories = false;
};
struct MessageDialogOptions {
  std::string Type;
  std::string Title;
  std::string Message;
  std::vector<std::string> Buttons;
  std::string DefaultButton;
  std::string CancelButton;
};

class Frontend {
 public:
  virtual ~Frontend() = default;

  virtual void BrowserOpenURL(const std::string& url) = 0;
  [[nodiscard]] virtual base::Result<std::string> ClipboardGetText() = 0;
  [[nodiscard]] virtual base::Status ClipboardSetText(const std::string& text) = 0;
  // Runs the script in the page, on the window's thread.
  virtual void ExecJS(const std::string& js) = 0;
  virtual void Hide() = 0;
  virtual void MenuSetApplicationMenu(const std::shared_ptr<options::Menu>& menu) = 0;
  virtual void MenuUpdateApplicationMenu() = 0;
  [[nodiscard]] virtual base::Result<std::string> MessageDialog(const MessageDialogOptions& options) = 0;
  // Delivers an event to the page.
  virtual void Notify(const std::string& name, const std::vector<base::Json>& data) = 0;
  [[nodiscard]] virtual base::Result<std::string> OpenDirectoryDialog(const OpenDialogOptions& options) = 0;
  [[nodiscard]] virtual base::Result<std::string> OpenFileDialog(const OpenDialogOptions& options) = 0;
  [[nodiscard]] virtual base::Result<std::vector<std::string>> OpenMultipleFilesDialog(
      const OpenDialogOptions& options) = 0;
  // Asks OnBeforeClose; unless it answers true, ends the message loop.
  virtual void Quit() = 0;
  // Creates the window and the web view and starts OnStartup on a task of its own; returns before the loop runs.
  [[nodiscard]] virtual base::Status Run(const base::Context& ctx) = 0;
  // Runs the window's message loop until the application quits.
  virtual void RunMainLoop() = 0;
  [[nodiscard]] virtual base::Result<std::string> SaveFileDialog(const SaveDialogOptions& options) = 0;
  [[nodiscard]] virtual base::Result<std::vector<Screen>> ScreenGetAll() = 0;
  virtual void Show() = 0;
  virtual void WindowCenter() = 0;
  virtual void WindowClose() = 0;
  virtual void WindowFullscreen() = 0;
  virtual std::pair<std::int64_t, std::int64_t> WindowGetPosition() = 0;
  virtual std::pair<std::int64_t, std::int64_t> WindowGetSize() = 0;
  virtual void WindowHide() = 0;
  virtual bool WindowIsFullscreen() = 0;
  virtual bool WindowIsMaximised() = 0;
  virtual bool WindowIsMinimised() = 0;
  virtual bool WindowIsNormal() = 0;
  virtual void WindowMaximise() = 0;
  virtual void WindowMinimise() = 0;
  virtual void WindowPrint() = 0;
  virtual void WindowReload() = 0;
  virtual void WindowReloadApp() = 0;
  virtual void WindowSetAlwaysOnTop(bool on_top) = 0;
  virtual void WindowSetBackgroundColour(const options::RGBA& colour) = 0;
  virtual void WindowSetDarkTheme() = 0;
  virtual void WindowSetLightTheme() = 0;
  virtual void WindowSetMaxSize(std::int64_t width, std::int64_t height) = 0;
  virtual void WindowSetMinSize(std::int64_t width, std::int64_t height) = 0;
  virtual void WindowSetPosition(std::int64_t x, std::int64_t y) = 0;
  virtual void WindowSetSize(std::int64_t width, std::int64_t height) = 0;
  virtual void WindowSetSystemDefaultTheme() = 0;
  virtual void WindowSetTitle(const std::string& title) = 0;
  virtual void WindowShow() = 0;
  virtual void WindowToggleMaximise() = 0;
  virtual void WindowUnfullscreen() = 0;
  virtual void WindowUnmaximise() = 0;
  virtual void WindowUnminimise() = 0;
};

}  // namespace frelo::frontend
