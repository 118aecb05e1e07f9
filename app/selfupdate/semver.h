// Semantic versions as the release store writes them.
//
// Accepted forms: an optional leading "v", a major number, optional ".minor" and ".patch" (missing ones count as
// 0), an optional pre-release after "-" and an optional build part after "+". Numbers carry no leading zeros.
// Versions order by Semantic Versioning 2.0.0 precedence: the build part is ignored and a pre-release is lower than
// the same version without one. Plain values; safe to use from any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velmo::selfupdate {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers, empty for a release
  std::string build;

  // Errors: "invalid semantic version" (and the reason for numbers out of range).
  [[nodiscard]] static base::Result<Version> Parse(std::string_view text);

  // Precedence order; two versions differing only in their build part compare equal.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }

  // "major.minor.patch[-pre][+build]".
  std::string String() const;
};

}  // namespace velmo::selfupdate
