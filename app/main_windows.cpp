// The program's entry on Windows. velmoapp.exe is a GUI program: the system starts it without a console, and the
// C run-time hands it the command line as one UTF-16 text.
#include <windows.h>
// After windows.h: shellapi.h needs its types.
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/startup.h"
#include "base/task.h"
#include "base/win32.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The arguments as the system splits them (the rules every Windows program is quoted for), in UTF-8 as the rest
  // of the program reads them. The program name comes first, as in `main`'s argv.
  std::vector<std::string> args;
  int count = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count); wide != nullptr) {
    for (int i = 0; i < count; ++i)
      args.push_back(base::win32::Narrow(wide[i]));
    LocalFree(wide);
  }
  if (args.empty())
    args.push_back("velmoapp");
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Background tasks may still run; end without static destructors once the log is flushed.
  base::Exit(velmo::app::Main(static_cast<int>(args.size()), argv.data()));
}
