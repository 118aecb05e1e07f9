// The content type of a served file: a fixed table by extension first, then a per-name cache of what detection
// found from the file's first bytes (content signatures, then the WHATWG sniffing rules). Safe for any thread: one
// lock covers the whole look-up.
#pragma once

#include <string>
#include <string_view>

namespace frelo::assetserver {

// `name` is a file name or path ("/" and "\" both separate elements); `data` its first bytes (up to 512 are used).
std::string GetMimetype(std::string_view name, std::string_view data);

// The type that the content signatures give for a file's first bytes, or empty when they name no type more specific
// than plain text or bytes (the sniffing rules decide then). Images, fonts, documents, archives, WebAssembly, audio
// and video by their magic numbers; scripts, markup and JSON by their text, with the character set for text types
// ("utf-8" for UTF-8 and ASCII, "iso-8859-1" for other 8-bit text, none for bytes that are not text).
std::string DetectSignature(std::string_view data);

}  // namespace frelo::assetserver
