// Cryptography and byte encodings.
//
// Byte strings are `std::string`s holding raw bytes. All functions are thread-safe. The implementation is
// chosen per platform (OpenSSL's libcrypto on Linux).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// AES-256-GCM with a 12-byte nonce and a 16-byte tag, no additional data. `Seal` returns ciphertext + tag.
[[nodiscard]] Result<std::string> AesGcmSeal(std::string_view key, std::string_view nonce, std::string_view plain);
// Fails with ErrAuthFailed() ("cipher: message authentication failed") for a wrong key, altered data or a
// nonce of the wrong length.
[[nodiscard]] Result<std::string> AesGcmOpen(std::string_view key, std::string_view nonce, std::string_view sealed);
const Error& ErrAuthFailed();

std::string HmacSha256(std::string_view key, std::string_view message);
std::string Sha256(std::string_view data);
// Bytes from the operating system's cryptographic random source.
[[nodiscard]] Result<std::string> RandomBytes(size_t n);

// Lower-case hexadecimal.
std::string HexEncode(std::string_view bytes);
// Accepts upper- and lower-case digits. Errors: "encoding/hex: odd length hex string",
// "encoding/hex: invalid byte: U+0067 'g'".
[[nodiscard]] Result<std::string> HexDecode(std::string_view hex);

// Standard base64 with padding.
std::string Base64Encode(std::string_view bytes);
[[nodiscard]] Result<std::string> Base64Decode(std::string_view text);

}  // namespace base
