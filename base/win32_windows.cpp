/*
 * Converts text between UTF-8 and UTF-16, turns system error codes into one line of UTF-8, and
 * closes kernel handles. Each conversion calls the API twice, first for the length and then to
 * fill a string of that size.
 */
#include <windows.h>

#include "base/win32.h"

namespace base::win32 {

std::wstring Widen(std::string_view utf8) {
  // The API treats a source length of 0 as an error, so empty text never reaches it.
  if (utf8.empty())
    return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty())
    return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string ErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n == 0) {
    // Without a US English message, language 0 lets the system choose among those it has.
    n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  }
  if (n == 0)
    return "Windows error " + std::to_string(code);
  std::wstring text(buffer, n);
  // The system allocated the buffer, so it is released once the text is copied.
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  return Narrow(text);
}

bool Handle::Close() {
  if (handle_ == nullptr)
    return true;
  // The member is emptied before the call, so the destructor cannot close the same handle twice,
  // even after a failure.
  return ::CloseHandle(std::exchange(handle_, nullptr)) != 0;
}

}  // namespace base::win32
