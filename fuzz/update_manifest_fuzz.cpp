// The self-updater's manifest ({"Version": "...", "Sha256": "<base64>"}), read as the updater reads the fetched
// file: JSON, then the record (keys in any letter case), then the version text.
//
// Property: a digest that decodes encodes back to base64 that decodes to the same bytes, and a version that parses
// prints as text that parses to an equal version.
#include <cstddef>
#include <cstdint>

#include "app/selfupdate/selfupdate.h"
#include "app/selfupdate/semver.h"
#include "base/crypto.h"
#include "base/json.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto json = base::JsonParse(velmo::fuzz::AsText(data, size));
  if (!json)
    return 0;
  velmo::selfupdate::Info info;
  if (!velmo::selfupdate::FromJson(*json, info))
    return 0;

  auto digest = base::Base64Decode(base::Base64Encode(info.Sha256));
  FUZZ_CHECK(digest.has_value() && *digest == info.Sha256, "digest does not survive base64");

  auto version = velmo::selfupdate::Version::Parse(info.Version);
  if (!version)
    return 0;
  const std::string printed = version->String();
  auto reparsed = velmo::selfupdate::Version::Parse(printed);
  FUZZ_CHECK(reparsed.has_value(), "printed version does not parse: " + printed);
  FUZZ_CHECK(*reparsed == *version, "version changes when printed: " + info.Version + " -> " + printed);
  return 0;
}
