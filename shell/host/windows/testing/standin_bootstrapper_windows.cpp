// A stand-in for the web view runtime's bootstrapper, a test program of ours: it records how it was called and
// "installs" the runtime where the stand-in loader library looks for it (see standin_state_windows.h).
//
// Each run appends to the calls file its own path, the number of its arguments and each argument, one per line.
// It ends with the exit code asked for, installing nothing unless that code is 0.
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "shell/host/windows/testing/standin_state_windows.h"

namespace standin = frelo::winhost::testing;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring record = std::wstring(self, n) + L"\n" + std::to_wstring(argc > 0 ? argc - 1 : 0) + L"\n";
  for (int i = 1; i < argc; ++i)
    record += std::wstring(argv[i]) + L"\n";
  LocalFree(argv);
  if (auto calls = standin::Variable(standin::kCallsFileVariable)) {
    if (!standin::WriteTextFile(*calls, record, /*append=*/true))
      return 90;
  }

  int exit_code = 0;
  if (auto code = standin::Variable(standin::kExitCodeVariable))
    exit_code = _wtoi(code->c_str());
  if (exit_code != 0)
    return exit_code;
  std::wstring version = standin::Variable(standin::kInstallsVariable).value_or(standin::kDefaultInstalledVersion);
  return standin::SetInstalledVersion(version) ? 0 : 91;
}
