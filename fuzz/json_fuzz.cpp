// JSON text as every component reads it (API answers, the update manifest, hand-overs, page messages).
//
// Property: whatever JsonParse accepts, JsonMarshal writes as text that JsonParse accepts again and that marshals
// to the same text, so a value the program stores or sends can always be read back.
#include <cstddef>
#include <cstdint>

#include "base/json.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = base::JsonParse(velmo::fuzz::AsText(data, size));
  if (!parsed)
    return 0;
  const std::string once = base::JsonMarshal(*parsed);
  auto again = base::JsonParse(once);
  FUZZ_CHECK(again.has_value(), "marshalled text does not parse: " + once);
  FUZZ_CHECK(base::JsonMarshal(*again) == once, "marshalling is not stable: " + once);
  return 0;
}
