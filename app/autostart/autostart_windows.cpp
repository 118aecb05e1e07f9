// The platform part of start at login on Windows: the Windows form, the module's own file name, and running a
// console tool with CreateProcessW.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "app/autostart/autostart.h"
#include "base/win32.h"

namespace velmo::autostart {

Form PlatformForm() {
  return Form::kWindows;
}

namespace internal {
namespace {

using base::win32::ErrorText;
using base::win32::Handle;
using base::win32::Narrow;
using base::win32::Widen;

// The value of an environment variable; empty when it is not set.
std::wstring Environment(const wchar_t* name) {
  DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (n <= 1)
    return {};
  std::wstring value(n, L'\0');
  n = ::GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n < value.size() ? n : 0);
  return value;
}

// The full path of `tool` found in a folder of %PATH% (with ".exe" added when it has no extension), as a program
// looked up on the search path is found; CreateProcessW's own search would try the program's folder and the
// working folder first.
base::Result<std::wstring> FindTool(const std::string& tool) {
  std::wstring path = Environment(L"PATH");
  std::wstring name = Widen(tool);
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    // An empty %PATH% would make SearchPathW fall back to the system's own search order.
    DWORD n = path.empty() ? 0
                           : ::SearchPathW(path.c_str(), name.c_str(), L".exe", static_cast<DWORD>(found.size()),
                                           found.data(), nullptr);
    if (n == 0) {
      DWORD err = path.empty() ? ERROR_FILE_NOT_FOUND : ::GetLastError();
      return base::Fail("exec \"" + tool + "\": " + ErrorText(err));
    }
    if (n < found.size()) {
      found.resize(n);
      return found;
    }
    found.resize(n);
  }
}

}  // namespace

base::Result<std::string> ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0)
      return base::Fail("GetModuleFileNameW: " + ErrorText(::GetLastError()));
    // A name that did not fit is cut short and fills the whole buffer.
    if (n < path.size()) {
      path.resize(n);
      return Narrow(path);
    }
    if (path.size() >= 32768)
      return base::Fail("GetModuleFileNameW: path too long");
    path.resize(path.size() * 2);
  }
}

base::Result<ToolRun> RunTool(const std::string& tool, const std::vector<std::string>& args) {
  auto program = FindTool(tool);
  if (!program)
    return base::Fail(program.error());

  // The program's name is read up to its closing quote, without escapes; a path holds no quote.
  std::string line = "\"" + Narrow(*program) + "\"";
  for (const auto& a : args)
    line += " " + QuoteWindowsArgument(a);
  std::wstring command_line = Widen(line);

  // One pipe takes standard output and standard error together; only its write end is inheritable, and only the
  // tool inherits it (other threads may be starting programs of their own at the same time, and a copy of the
  // write end in one of them would keep the pipe open after the tool ended).
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  Handle read_end, write_end;
  if (!::CreatePipe(read_end.out(), write_end.out(), &inherit, 0))
    return base::Fail("CreatePipe: " + ErrorText(::GetLastError()));
  ::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
  Handle input(
      ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
  if (input.get() == nullptr)
    return base::Fail("open NUL: " + ErrorText(::GetLastError()));

  HANDLE inherited[] = {input.get(), write_end.get()};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size))
    return base::Fail("InitializeProcThreadAttributeList: " + ErrorText(::GetLastError()));
  BOOL listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                            sizeof inherited, nullptr, nullptr);
  DWORD list_error = ::GetLastError();

  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = write_end.get();
  startup.StartupInfo.hStdError = write_end.get();
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION info = {};
  BOOL created =
      listed && ::CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                 nullptr, &startup.StartupInfo, &info);
  DWORD create_error = listed ? ::GetLastError() : list_error;
  ::DeleteProcThreadAttributeList(attributes);
  // The tool holds its own copy now; ours must go, or reading would never see the end of the output.
  write_end.Reset();
  if (!created)
    return base::Fail("exec \"" + tool + "\": " + ErrorText(create_error));
  Handle process(info.hProcess);
  Handle thread(info.hThread);

  ToolRun run;
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(read_end.get(), buffer, sizeof buffer, &n, nullptr) && n > 0)
    run.output.append(buffer, n);

  if (process.get() == nullptr)
    return base::Fail("exec \"" + tool + "\": started, but gave no process to wait for");
  if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0)
    return base::Fail("wait: " + ErrorText(::GetLastError()));
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code))
    return base::Fail("wait: " + ErrorText(::GetLastError()));
  run.exit_code = static_cast<int>(code);
  return run;
}

}  // namespace internal
}  // namespace velmo::autostart
