// The token file's text ("<24 hex nonce characters>:<hex of ciphertext and tag>"), decoded and decrypted as the
// token store reads it, under a fixed key (the real key comes from the machine's identifier).
//
// Properties: decoding any text fails cleanly or gives a token; any bytes, taken as a token, are encrypted into a
// text that decrypts to those bytes again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/token/token.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string kKey = velmo::token::machineIDKeyFor("0123456789abcdef0123456789abcdef");
  const std::string text(velmo::fuzz::AsText(data, size));

  (void)velmo::token::decryptToken(kKey, text);

  auto sealed = velmo::token::encryptToken(kKey, text);
  FUZZ_CHECK(sealed.has_value(), "cannot encrypt: " + (sealed ? std::string() : sealed.error().message()));
  auto opened = velmo::token::decryptToken(kKey, *sealed);
  FUZZ_CHECK(opened.has_value() && *opened == text, "token does not survive the file: " + *sealed);
  return 0;
}
