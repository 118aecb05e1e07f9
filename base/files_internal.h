// Pieces of the file helpers that every platform's implementation shares. Not for use outside base/files*.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace base::internal {

// WriteFileAtomic's temporary files: "." + the target's name + ".tmp-" + 12 hexadecimal digits, in its folder.
constexpr size_t kAtomicWriteTempDigits = 12;

std::string AtomicWriteTempPrefix(const std::filesystem::path& target);
bool IsAtomicWriteTempName(std::string_view name, std::string_view prefix);

}  // namespace base::internal
