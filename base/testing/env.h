// Setting and removing environment variables in tests, on POSIX systems and on Windows, whose C run-time has
// _putenv_s instead of setenv (an empty value removes the variable there). Not safe against other threads reading
// the environment at the same time, like the calls it wraps.
#pragma once

#include <stdlib.h>

namespace base::testing {

inline void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

inline void UnsetEnv(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

}  // namespace base::testing
