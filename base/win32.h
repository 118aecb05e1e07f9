// Helpers for the Windows forms of base's seams (the *_windows.cpp and *_bcrypt.cpp files): text crosses into the
// wide-character Windows API as UTF-16 and comes back as UTF-8, which is what every other part of the program
// speaks. Built only for Windows; callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace base::win32 {

// UTF-8 to UTF-16 and back. Invalid sequences become U+FFFD, as the system's own conversions do.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// The system's text for a Windows error code (GetLastError, LSTATUS), without the trailing line end; "Windows
// error N" when the system has none.
std::string ErrorText(unsigned long code);

// A kernel handle (a file, pipe, process, event, snapshot) closed when it goes out of scope. Both "no handle" values
// of the API, null and INVALID_HANDLE_VALUE, make an empty one. `void*` is the API's HANDLE.
class Handle {
 public:
  Handle() = default;
  explicit Handle(void* handle) : handle_(handle == kInvalid ? nullptr : handle) {}
  ~Handle() { Reset(); }
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }

  void* get() const { return handle_; }
  // Where a call that returns a handle through a pointer (CreatePipe) writes it; the handle must be empty.
  void** out() { return &handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Closes the handle now; false (with the error in GetLastError) when the system reports a failure.
  bool Close();
  void Reset() { Close(); }

 private:
  static inline void* const kInvalid = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
  void* handle_ = nullptr;
};

}  // namespace base::win32
