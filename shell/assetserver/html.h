// Index-page rewriting: the page's HTML is parsed with our HTML5 parser (html5/) and written back by our own
// serializer, which follows the HTML standard's fragment-serialisation algorithm, with the shell's two script elements
// added at the start of the first head element. Pure functions; safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace frelo::html5 {
struct Document;
}

namespace frelo::assetserver {

// The document with <script src="/frelo/ipc.js"></script><script src="/frelo/runtime.js"></script> as the first
// children of its first head element. Fails with "cannot find head in HTML" when there is none.
base::Result<std::string> ProcessIndexHTML(std::string_view html);

// Parses and serialises the document unchanged (a round trip through the parser).
base::Result<std::string> NormalizeHTML(std::string_view html);

// How a tree is written. `kWebView` is what the rewriting uses: the standard's algorithm plus two changes for a
// reader that runs scripts and for a second round trip (a "<" that would end a noscript element early in a comment or
// raw text below it is written as "&lt;", and a leading line feed of pre, textarea and listing is doubled because the
// parser drops one). `kStandard` is the algorithm as the standard gives it, which the tests compare with another
// implementation.
enum class Serialization { kWebView, kStandard };

std::string SerializeHTML(const html5::Document& doc, Serialization mode);

}  // namespace frelo::assetserver
