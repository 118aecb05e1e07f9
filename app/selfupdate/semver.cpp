/*
 * Turns version text into three numbers, a split pre-release list and a raw build string, and
 * ranks the results. Version::Parse cuts the build part off first, then the pre-release, which
 * leaves dotted numbers for ParseNumber. The ordering relies on those checks: ParseIdentifiers
 * refuses leading zeros in numeric pre-release identifiers, so CompareIdentifier can rank digit
 * strings by length.
 */
#include "app/selfupdate/semver.h"

#include <charconv>

namespace velmo::selfupdate {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsIdentChar(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (!IsDigit(c))
      return false;
  }
  return true;
}

base::Error Invalid() {
  return base::Error::New("invalid semantic version");
}

// A version number: digits, no leading zero unless it is "0" itself.
base::Result<std::uint64_t> ParseNumber(std::string_view s) {
  if (s.empty() || !AllDigits(s))
    return base::Fail(Invalid());
  if (s.size() > 1 && s[0] == '0')
    return base::Fail("version segment starts with 0");
  std::uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The digits are already checked, so what fails here is a value above 2^64 - 1, such as twenty
  // nines.
  if (ec != std::errc() || ptr != s.data() + s.size())
    return base::Fail("version number out of range");
  return v;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]. Numeric pre-release identifiers carry no leading zeros.
base::Result<std::vector<std::string>> ParseIdentifiers(std::string_view s, bool prerelease) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches an empty text, a doubled dot and a trailing dot alike: "a..b" yields "a", then an
    // empty piece.
    if (id.empty())
      return base::Fail(Invalid());
    for (char c : id) {
      if (!IsIdentChar(c))
        return base::Fail(Invalid());
    }
    // "01" is refused here, while "0" and "0a" pass; a build part may hold "01".
    if (prerelease && id.size() > 1 && id[0] == '0' && AllDigits(id)) {
      return base::Fail("version segment starts with 0");
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos)
      break;
    start = dot + 1;
  }
  return out;
}

// Digit strings are never converted, so a long identifier cannot overflow: "2" is below "11"
// because it is shorter.
std::strong_ordering CompareIdentifier(const std::string& a, const std::string& b) {
  bool an = AllDigits(a), bn = AllDigits(b);
  if (an && bn) {
    // Without leading zeros, the longer number is the larger one.
    if (a.size() != b.size())
      return a.size() <=> b.size();
    return a <=> b;
  }
  if (an)
    return std::strong_ordering::less;  // numeric identifiers sort before alphanumeric ones
  if (bn)
    return std::strong_ordering::greater;
  return a <=> b;  // ASCII order
}

}  // namespace

base::Result<Version> Version::Parse(std::string_view text) {
  std::string_view s = text;
  if (!s.empty() && s[0] == 'v')
    s.remove_prefix(1);
  Version v;

  // The build part must go before the search for '-', since it may contain one: "1.0.0+a-b" has no
  // pre-release.
  size_t plus = s.find('+');
  if (plus != std::string_view::npos) {
    std::string_view build = s.substr(plus + 1);
    TRY(ParseIdentifiers(build, /*prerelease=*/false));
    v.build = std::string(build);
    s = s.substr(0, plus);
  }
  size_t dash = s.find('-');
  if (dash != std::string_view::npos) {
    v.prerelease = TRY(ParseIdentifiers(s.substr(dash + 1), /*prerelease=*/true));
    s = s.substr(0, dash);
  }

  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  size_t start = 0;
  for (int i = 0;; ++i) {
    // Stops a fourth segment before parts is indexed past its end. With fewer segments the
    // remaining fields keep their 0.
    if (i == 3)
      return base::Fail(Invalid());
    size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    *parts[i] = TRY(ParseNumber(part));
    if (dot == std::string_view::npos)
      break;
    start = dot + 1;
  }
  return v;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0)
    return c;
  if (auto c = a.minor <=> b.minor; c != 0)
    return c;
  if (auto c = a.patch <=> b.patch; c != 0)
    return c;
  // A release is greater than any pre-release of the same version.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    // For bool, true ranks above false, so the side with the empty list is greater and two
    // releases are equal.
    return a.prerelease.empty() <=> b.prerelease.empty();
  }
  size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (size_t i = 0; i < n; ++i) {
    if (auto c = CompareIdentifier(a.prerelease[i], b.prerelease[i]); c != 0)
      return c;
  }
  // All shared identifiers matched, so the longer list is greater: "alpha" is below "alpha.1".
  return a.prerelease.size() <=> b.prerelease.size();
}

std::string Version::String() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (size_t i = 0; i < prerelease.size(); ++i)
    out += (i == 0 ? "-" : ".") + prerelease[i];
  if (!build.empty())
    out += "+" + build;
  return out;
}

}  // namespace velmo::selfupdate
