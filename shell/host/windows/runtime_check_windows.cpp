/*
 * Carries out the system calls of the runtime check on Windows and offers the forms of the check
 * that take no platform. SystemPlatform asks the shared loader for versions, and writes, runs and
 * deletes the embedded bootstrapper. Paths and texts cross the interface as narrow strings and are
 * widened just before they reach the system. Process and Confirm make a SystemPlatform for the one
 * call and pass it to the overloads that hold the decisions; it has no fields, so nothing is kept
 * between calls.
 */
#include <windows.h>
// The Windows headers name MessageBoxW this way; the check's own function of that name is meant below.
#undef MessageBox

#include <algorithm>
#include <memory>
#include <span>

#include "base/win32.h"
#include "frelo_winhost_bootstrapper/embedded.h"
#include "shell/host/windows/loader_windows.h"
#include "shell/host/windows/runtime_check.h"

namespace frelo::winhost {

namespace {

base::Result<std::wstring> SystemText(const std::string& text) {
  // The system reads these as NUL-terminated strings, which would silently cut such a text short.
  if (text.find('\0') != std::string::npos)
    return base::Fail("text holds a NUL character: " + text.substr(0, text.find('\0')));
  return base::win32::Widen(text);
}

// Has to be called right after the failing system call, before another one can replace the last
// error.
std::string LastErrorText(std::string_view what, const std::wstring& path) {
  return std::string(what) + " " + base::win32::Narrow(path) + ": " + base::win32::ErrorText(GetLastError());
}

class SystemPlatform : public RuntimePlatform {
 public:
  base::Result<std::string> AvailableBrowserVersion(const std::string& browser_folder) override {
    // Failing to get the loader is an error, unlike an empty version, which means that no runtime
    // was found.
    const Loader* loader = TRY(Loader::Shared());
    return loader->AvailableBrowserVersion(browser_folder);
  }

  base::Result<int> CompareBrowserVersions(const std::string& a, const std::string& b) override {
    const Loader* loader = TRY(Loader::Shared());
    return loader->CompareBrowserVersions(a, b);
  }

  base::Result<int> ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    return MessageBox(text, caption, flags);
  }

  base::Result<std::string> WriteBootstrapper() override {
    std::wstring folder(MAX_PATH + 1, L'\0');
    DWORD n = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    // On success n excludes the terminator; when the buffer is too small it is the size needed, so
    // a larger n means no path was written.
    if (n == 0 || n > folder.size())
      return base::Fail("find the temporary folder: " + base::win32::ErrorText(GetLastError()));
    // Drops the unused NULs, which would otherwise stand between folder and file name. The folder
    // already ends in a backslash: "C:\Temp\" gives n = 8.
    folder.resize(n);
    std::wstring path = folder + base::win32::Widen(kBootstrapperFileName);

    std::span<const unsigned char> bytes = internal::EmbeddedBootstrapper().front().data;
    // Replaces a file left by an earlier run and shares it with nobody while it is being written.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return base::Fail(LastErrorText("write", path));
    size_t written = 0;
    while (written < bytes.size()) {
      // At most 1 MiB per call, so the size fits a DWORD; 2.5 MiB takes three rounds if each write
      // is complete.
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - written, 1 << 20));
      DWORD done = 0;
      if (!WriteFile(file, bytes.data() + written, chunk, &done, nullptr)) {
        // Taken before CloseHandle, which may change the last error.
        std::string error = LastErrorText("write", path);
        CloseHandle(file);
        return base::Fail(error);
      }
      written += done;
    }
    // The file must be closed before it is run, as a program still open for writing cannot be
    // started.
    if (!CloseHandle(file))
      return base::Fail(LastErrorText("write", path));
    return base::win32::Narrow(path);
  }

  base::Result<RunOutcome> RunAndWait(const std::string& path) override {
    std::wstring program = base::win32::Widen(path);
    // The program's own name is its whole command line: it is given no arguments.
    std::wstring command_line = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
      return base::Fail(LastErrorText("start", program));
    }
    CloseHandle(process.hThread);
    RunOutcome outcome;
    DWORD exit_code = 0;
    // Blocks without a time limit. If the wait itself fails, the exit code is not asked for and
    // stays 0.
    if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &exit_code)) {
      outcome.waited = false;
    }
    outcome.exit_code = exit_code;
    CloseHandle(process.hProcess);
    return outcome;
  }

  base::Status RemoveFile(const std::string& path) override {
    std::wstring file = base::win32::Widen(path);
    if (!DeleteFileW(file.c_str()))
      return base::Fail(LastErrorText("remove", file));
    return base::Ok();
  }
};

}  // namespace

base::Result<int> MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  std::wstring wide_text = TRY(SystemText(text));
  std::wstring wide_caption = TRY(SystemText(caption));
  int pressed = MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), flags);
  // No button has the value 0, so it can only mean that the box was not shown.
  if (pressed == 0)
    return base::Fail("show message box: " + base::win32::ErrorText(GetLastError()));
  return pressed;
}

base::Result<bool> Confirm(const std::string& text, const std::string& caption) {
  SystemPlatform platform;
  return Confirm(platform, text, caption);
}

base::Result<std::string> Process(const options::App& app) {
  SystemPlatform platform;
  return Process(app, platform);
}

base::Result<std::optional<std::string>> Preflight(const options::App& app) {
  std::string installed = TRY(Process(app));
  if (installed.empty())
    return std::nullopt;
  return installed;
}

}  // namespace frelo::winhost
