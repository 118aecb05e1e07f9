#include "base/http/header.h"

#include <cctype>

namespace base::http {
namespace {

bool IsTokenChar(unsigned char c) {
  if (std::isalnum(c))
    return true;
  static constexpr std::string_view kOthers = "!#$%&'*+-.^_`|~";
  return kOthers.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view key) {
  std::string out(key);
  for (unsigned char c : key) {
    if (!IsTokenChar(c))
      return out;
  }
  bool upper = true;
  for (char& c : out) {
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
    upper = c == '-';
  }
  return out;
}

std::string Header::Get(std::string_view key) const {
  auto it = fields_.find(CanonicalHeaderKey(key));
  if (it == fields_.end() || it->second.empty())
    return {};
  return it->second.front();
}

std::vector<std::string> Header::Values(std::string_view key) const {
  auto it = fields_.find(CanonicalHeaderKey(key));
  return it == fields_.end() ? std::vector<std::string>() : it->second;
}

}  // namespace base::http
