// Helpers for the Windows forms of base's seams (the *_windows.cpp and *_bcrypt.cpp files): text crosses into the
// wide-character Windows API as UTF-16 and comes back as UTF-8, which is what every other part of the program
// speaks. Built only for Windows; callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace base::win32 {

// UTF-8 to UTF-16 and back. Invalid sequences become U+FFFD, as the system's own conversions do.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// The system's text for a Windows error code (GetLastError, LSTATUS), without the trailing line end; "Windows
// error N" when the system has none.
std::string ErrorText(unsigned long code);

}  // namespace base::win32
