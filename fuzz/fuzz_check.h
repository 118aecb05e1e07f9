// Property checks for the fuzz targets. A failed check prints what did not hold and aborts, so libFuzzer keeps the
// input as a crash and reports it the same way as a sanitizer finding.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace velmo::fuzz {

[[noreturn]] inline void CheckFailed(const char* file, int line, const char* condition, std::string_view detail) {
  std::fprintf(stderr, "%s:%d: fuzz property does not hold: %s\n", file, line, condition);
  if (!detail.empty())
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline std::string Detail() {
  return {};
}
inline std::string Detail(std::string_view detail) {
  return std::string(detail);
}

// The input as text (the targets read bytes as they come from a file, a socket or the page).
inline std::string_view AsText(const unsigned char* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace velmo::fuzz

// FUZZ_CHECK(condition) or FUZZ_CHECK(condition, detail): `detail` (a text) is evaluated only when the condition
// fails.
#define FUZZ_CHECK(condition, ...)                                                                    \
  do {                                                                                                \
    if (!(condition))                                                                                 \
      ::velmo::fuzz::CheckFailed(__FILE__, __LINE__, #condition, ::velmo::fuzz::Detail(__VA_ARGS__)); \
  } while (0)
