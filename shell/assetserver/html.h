// Index-page rewriting: the page's HTML is parsed with an HTML5 parser and written back by our own serializer,
// which follows the HTML standard's fragment-serialisation algorithm, with the shell's two script elements added at
// the start of the first head element. Pure functions; safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace frelo::assetserver {

// The document with <script src="/frelo/ipc.js"></script><script src="/frelo/runtime.js"></script> as the first
// children of its first head element. Fails with "cannot find head in HTML" when there is none.
base::Result<std::string> ProcessIndexHTML(std::string_view html);

// Parses and serialises the document unchanged (a round trip through the parser).
base::Result<std::string> NormalizeHTML(std::string_view html);

}  // namespace frelo::assetserver
