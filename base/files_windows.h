// The file helpers in Windows terms, for the Windows implementations of other seams. Portable code uses
// base/files.h. Built only for Windows; callable from any thread.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// A file handle (CreateFileW) closed when it goes out of scope.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE h) : h_(h) {}
  ~ScopedHandle() { Close(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  // Closes the handle now; false (with the error in GetLastError) when the system reports a failure.
  bool Close() {
    if (!valid())
      return true;
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

// The system's text for the Windows error `code` (GetLastError) of an operation on `path`, as "op path: reason",
// the shape of PathError.
Error WindowsPathError(std::string_view op, const std::string& path, unsigned long code);

}  // namespace base
