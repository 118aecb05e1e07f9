// The index-page rewriting: any page text through the HTML parser and our serializer, with and without the shell's
// two scripts added to the head.
//
// Properties (round trip): the rewritten page parses again without error, and rewriting it once more finds a head
// that still starts with the two scripts (so the new pair lands right before the old); a normalised page normalises
// again without error. (The serializer's output is not promised to be a fixed point of another round trip: the HTML
// parser moves misplaced content, such as text inside a table, on every pass.)
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "shell/assetserver/html.h"

namespace as = frelo::assetserver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html = velmo::fuzz::AsText(data, size);
  static const std::string kScripts =
      "<script src=\"/frelo/ipc.js\"></script><script src=\"/frelo/runtime.js\"></script>";

  if (auto rewritten = as::ProcessIndexHTML(html)) {
    FUZZ_CHECK(rewritten->find(kScripts) != std::string::npos, "scripts missing: " + *rewritten);
    FUZZ_CHECK(as::NormalizeHTML(*rewritten).has_value(), "rewritten page does not parse: " + *rewritten);
    // Rewriting again puts the scripts in front of the head's first children, which must be the earlier two.
    auto twice = as::ProcessIndexHTML(*rewritten);
    FUZZ_CHECK(twice.has_value(), "rewritten page cannot be rewritten: " + *rewritten);
    FUZZ_CHECK(twice->find(kScripts + kScripts) != std::string::npos,
               "the head no longer starts with the scripts: " + *rewritten + "\n  rewritten again: " + *twice);
  }

  if (auto normalized = as::NormalizeHTML(html)) {
    FUZZ_CHECK(as::NormalizeHTML(*normalized).has_value(), "normalised page does not parse: " + *normalized);
  }
  return 0;
}
