// Pieces of the file helpers that every platform's implementation shares. Not for use outside base/files*.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base::internal {

// WriteFileAtomic's temporary files: "." + the target's name + ".tmp-" + 12 hexadecimal digits, in its folder.
constexpr size_t kAtomicWriteTempDigits = 12;

// The start of the temporary files' names for a target named `file_name` (no folder).
std::string AtomicWriteTempPrefix(std::string_view file_name);
bool IsAtomicWriteTempName(std::string_view name, std::string_view prefix);

}  // namespace base::internal
