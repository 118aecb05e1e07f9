// Address helpers of the update engine: query escaping and URL path joining. Pure functions; safe from any
// thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velmo::selfupdate {

// Escapes `s` for a query component: letters, digits and "-_.~" stay, a space becomes "+", every other byte
// becomes "%XX".
std::string QueryEscape(std::string_view s);

// Appends `segments` to the path of `base_url`, cleaning "." and ".." steps. Segments are escaped path text
// ("%2B" stays as it is); bytes that can never stand in a path as they are (spaces, quotes, "?", "#") get escaped.
// A trailing "/" of the last segment is kept. Fails for an address that does not parse (control characters,
// broken "%" escapes, a port that is not a number).
[[nodiscard]] base::Result<std::string> JoinURLPath(std::string_view base_url,
                                                    const std::vector<std::string>& segments);

}  // namespace velmo::selfupdate
