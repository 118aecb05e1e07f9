// Version texts of the web view runtime ("94.0.992.31", possibly followed by a space and a channel name such as
// "beta"), compared part by part as numbers. Used by the stand-in loader library and by tests.
#pragma once

#include <optional>
#include <string_view>

namespace frelo::winhost::testing {

// -1, 0 or 1 as `a` is lower than, equal to or higher than `b`; missing parts count as 0. Nothing when either
// text is no version.
std::optional<int> CompareVersions(std::string_view a, std::string_view b);

}  // namespace frelo::winhost::testing
