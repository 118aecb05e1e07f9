// Binary patches as the self-updater applies them to the running executable.
//
// Input: two bytes giving the length of the old file (little-endian; cut to what is there), the old file, then the
// patch. Property: a patch that applies makes a file of exactly the size its header declares.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "app/selfupdate/bspatch.h"
#include "fuzz/fuzz_check.h"

namespace {

// The header's sign-and-magnitude little-endian integer at `at`.
std::int64_t ReadHeaderNumber(std::string_view patch, std::size_t at) {
  std::uint64_t magnitude = 0;
  for (int i = 7; i >= 0; --i)
    magnitude = (magnitude << 8) | static_cast<unsigned char>(patch[at + i]);
  const bool negative = (magnitude >> 63) != 0;
  magnitude &= ~(std::uint64_t{1} << 63);
  return negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = velmo::fuzz::AsText(data, size);
  if (input.size() < 2)
    return 0;
  const std::size_t old_size = std::min<std::size_t>(data[0] | (std::size_t{data[1]} << 8), input.size() - 2);
  const std::string_view old_data = input.substr(2, old_size);
  const std::string_view patch = input.substr(2 + old_size);

  auto result = velmo::selfupdate::ApplyBsdiffPatch(old_data, patch);
  if (!result)
    return 0;
  FUZZ_CHECK(patch.size() >= 32, "a patch without a whole header applied");
  const std::int64_t declared = ReadHeaderNumber(patch, 24);
  FUZZ_CHECK(declared >= 0 && static_cast<std::uint64_t>(declared) == result->size(),
             "new file of " + std::to_string(result->size()) + " bytes, header says " + std::to_string(declared));
  return 0;
}
