/*
 * Provides the path and naming helpers that work on text alone, without touching the disk: error
 * texts, UTF-8 conversion, the names of temporary files and lexical path cleaning.
 */
#include "base/files.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "base/files_internal.h"

namespace base {

Error PathError(std::string_view op, const std::string& path, int err) {
  std::string text(op);
  text += " " + path + ": " + std::strerror(err);
  return Error::New(std::move(text));
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  // A char8_t string is defined to be UTF-8, so the library converts it correctly whatever the
  // system's narrow encoding.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

namespace internal {

std::string AtomicWriteTempPrefix(std::string_view file_name) {
  return "." + std::string(file_name) + ".tmp-";
}

bool IsAtomicWriteTempName(std::string_view name, std::string_view prefix) {
  // The exact length is required as well as the prefix, so a longer name that merely begins alike
  // is not taken for a temporary file.
  if (!name.starts_with(prefix) || name.size() != prefix.size() + kAtomicWriteTempDigits)
    return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace internal

std::string CleanPath(std::string_view path) {
  const bool rooted = path.starts_with('/');
  std::vector<std::string_view> parts;
  size_t start = 0;
  // With <=, a trailing slash or an empty path gets one last pass with an empty element, which is
  // ignored.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos)
      end = path.size();
    std::string_view elem = path.substr(start, end - start);
    if (elem == "..") {
      // A ".." removes a preceding name but not another "..": "a/../../b" becomes "../b", and
      // "/../b" becomes "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
      }
    } else if (!elem.empty() && elem != ".") {
      parts.push_back(elem);
    }
    start = end + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0)
      out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

}  // namespace base
