// Peak resident memory of this process and of its descendants (the web view's processes), read from Linux's /proc.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

namespace base::testing {

// Finds the line that starts with `key` and returns the number after it, or 0 when the file cannot
// be read or has no such line. `key` includes the colon; `atol` skips the blanks after it and
// stops at the unit.
inline long ReadStatusKib(const std::string& pid, const char* key) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0)
      return std::atol(line.c_str() + std::strlen(key));
  }
  return 0;
}

inline long ParentOf(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process name may itself contain ')', so the last one ends it. Two bytes on is the state
  // letter, which `%*c` drops, and the parent's pid follows.
  auto close = stat.rfind(')');
  if (close == std::string::npos)
    return -1;
  long ppid = -1;
  std::sscanf(stat.c_str() + close + 2, "%*c %ld", &ppid);
  return ppid;
}

// Prints "host_peak_kib=N" and "web_peak_kib=N" (the sum over all descendant processes).
inline void PrintPeakMemory() {
  std::set<long> family = {static_cast<long>(::getpid())};
  long web = 0;
  // A pass may meet a grandchild before its parent is in `family`, so passes repeat until one adds
  // nothing.
  for (bool grew = true; grew;) {
    grew = false;
    DIR* dir = ::opendir("/proc");
    while (dirent* e = ::readdir(dir)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9')
        continue;
      long pid = std::atol(e->d_name);
      if (family.count(pid))
        continue;
      if (family.count(ParentOf(e->d_name))) {
        family.insert(pid);
        web += ReadStatusKib(e->d_name, "VmHWM:");
        grew = true;
      }
    }
    ::closedir(dir);
  }
  std::printf("host_peak_kib=%ld\nweb_peak_kib=%ld\n", ReadStatusKib("self", "VmHWM:"), web);
}

}  // namespace base::testing
