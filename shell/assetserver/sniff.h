// Content sniffing: the content type of a body told by its first bytes, for responses whose handler set none.
//
// The rules are those of the WHATWG MIME Sniffing Standard for a resource served over HTTP without a type: HTML and
// XML by their opening markup, then fixed signatures of documents, images, media, fonts and archives, then plain
// text unless binary bytes show. Pure functions of their input, safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace frelo::assetserver {

// Content-type of `data` (at most its first 512 bytes are considered) by the WHATWG MIME sniffing rules;
// "application/octet-stream" when nothing else fits.
std::string DetectContentType(std::string_view data);

}  // namespace frelo::assetserver
