// The single-instance probe's Windows part: the output is binary, the arguments are read from the wide command line
// (main's are in the ANSI code page), and the main thread runs the message loop that the lock's receiving window
// needs.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/win32.h"

namespace probe {

std::vector<std::string> Begin(int, char**) {
  // Text mode would write "\r\n"; the tests compare the output with the same texts on every system.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  std::vector<std::string> out;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr)
    return out;
  for (int i = 0; i < count; ++i)
    out.push_back(base::win32::Narrow(wide[i]));
  ::LocalFree(wide);
  return out;
}

void ServeForever() {
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0)
    ::DispatchMessageW(&msg);
  ::ExitProcess(0);
}

}  // namespace probe
