/*
 * Splits each version text into its numbers and compares the two lists from the left, where the
 * first difference decides.
 */
#include "shell/host/windows/testing/version_compare.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace frelo::winhost::testing {

namespace {

// The numeric parts before the channel text; nothing when the text does not start with a version.
std::optional<std::vector<std::uint64_t>> Parts(std::string_view text) {
  std::string_view number = text.substr(0, text.find(' '));
  std::vector<std::uint64_t> parts;
  for (;;) {
    std::uint64_t part = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), part);
    // Refuses an empty part, as in "94." or "94..1", and a number too large for 64 bits.
    if (ec != std::errc() || end == number.data())
      return std::nullopt;
    parts.push_back(part);
    number.remove_prefix(static_cast<size_t>(end - number.data()));
    if (number.empty())
      return parts;
    if (number.front() != '.')
      return std::nullopt;
    number.remove_prefix(1);
  }
}

}  // namespace

std::optional<int> CompareVersions(std::string_view a, std::string_view b) {
  auto left = Parts(a);
  auto right = Parts(b);
  if (!left || !right)
    return std::nullopt;
  // Runs to the longer list, so "94.0" equals "94.0.0"; comparing numbers puts 992 below 1000,
  // which a text comparison would not.
  for (size_t i = 0; i < std::max(left->size(), right->size()); ++i) {
    std::uint64_t l = i < left->size() ? (*left)[i] : 0;
    std::uint64_t r = i < right->size() ? (*right)[i] : 0;
    if (l != r)
      return l < r ? -1 : 1;
  }
  return 0;
}

}  // namespace frelo::winhost::testing
