// The file helpers in Windows terms, for the Windows implementations of other seams. Portable code uses
// base/files.h. Built only for Windows; callable from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// The system's text for the Windows error `code` (GetLastError) of an operation on `path`, as "op path: reason",
// the shape of PathError.
Error WindowsPathError(std::string_view op, const std::string& path, unsigned long code);

}  // namespace base
