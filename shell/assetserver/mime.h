// The content type of a served file: a fixed table by extension first, then a per-name cache of what detection
// found from the file's first bytes (content signatures, then the WHATWG sniffing rules). Safe for any thread: one
// lock covers the whole look-up.
#pragma once

#include <string>
#include <string_view>

namespace frelo::assetserver {

// `name` is a file name or path ("/" and "\" both separate elements); `data` its first bytes (up to 512 are used).
std::string GetMimetype(std::string_view name, std::string_view data);

}  // namespace frelo::assetserver
