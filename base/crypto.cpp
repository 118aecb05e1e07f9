// The byte encodings and the error texts of the crypto seam, the same on every platform; the ciphers and digests
// themselves are in crypto_openssl.cpp (Linux) and crypto_bcrypt.cpp (Windows).
#include <algorithm>
#include <cstdio>

#include "base/crypto.h"
#include "base/strings.h"

namespace base {
namespace {

constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Quotes the character only when it is printable ASCII; a control byte or one from 0x7f up appears
// as its number alone, so the message stays readable.
Error InvalidHexByte(unsigned char c) {
  char buf[64];
  if (c >= 0x20 && c < 0x7f) {
    std::snprintf(buf, sizeof buf, "encoding/hex: invalid byte: U+%04X '%c'", c, c);
  } else {
    std::snprintf(buf, sizeof buf, "encoding/hex: invalid byte: U+%04X", c);
  }
  return Error::New(buf);
}

}  // namespace

const Error& ErrAuthFailed() {
  // One static object gives the error one identity. Error::Is compares identity, so a new error
  // built on each call would never match an earlier one.
  static const Error err = Error::New("cipher: message authentication failed");
  return err;
}

std::string HexEncode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // The high half of the byte goes first: 0xAB gives 'a' from 10 and 'b' from 11. The unsigned
    // loop variable keeps the index within 0 to 15 for bytes from 0x80 up.
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

Result<std::string> HexDecode(std::string_view hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  size_t i = 0;
  // Writing the bound as i + 1 < size avoids subtracting from a size of zero and leaves a lone
  // last digit for the check below.
  for (; i + 1 < hex.size(); i += 2) {
    int hi = HexDigitValue(hex[i]);
    if (hi < 0)
      return Fail(InvalidHexByte(hex[i]));
    int lo = HexDigitValue(hex[i + 1]);
    if (lo < 0)
      return Fail(InvalidHexByte(hex[i + 1]));
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  if (hex.size() % 2 == 1) {
    // A bad last character is reported ahead of the odd length: "ab:" fails on ':', while "abc"
    // fails for its length.
    if (HexDigitValue(hex[i]) < 0)
      return Fail(InvalidHexByte(hex[i]));
    return Fail("encoding/hex: odd length hex string");
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 = 2 groups, so 8 characters.
  out.reserve(4 * ((bytes.size() + 2) / 3));
  for (size_t i = 0; i < bytes.size(); i += 3) {
    size_t n = std::min<size_t>(3, bytes.size() - i);
    // Bytes are packed into 24 bits from the top, with absent ones left zero. "fo" becomes
    // 0x666F00, which splits into 25, 38, 60 and an absent fourth, giving "Zm8=". The casts stop
    // bytes from 0x80 up from being sign-extended over their neighbours.
    unsigned triple = static_cast<unsigned char>(bytes[i]) << 16;
    if (n > 1)
      triple |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (n > 2)
      triple |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kBase64Alphabet[triple >> 18 & 63]);
    out.push_back(kBase64Alphabet[triple >> 12 & 63]);
    out.push_back(n > 1 ? kBase64Alphabet[triple >> 6 & 63] : '=');
    out.push_back(n > 2 ? kBase64Alphabet[triple & 63] : '=');
  }
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0)
    return Fail("illegal base64 data: length " + std::to_string(text.size()));
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      char c = text[i + j];
      // Padding counts only in the last two places of the final group. Elsewhere '=' falls through
      // to the alphabet search, which does not find it and fails.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        v[j] = 0;
        ++pad;
        continue;
      }
      size_t pos = kBase64Alphabet.find(c);
      // Once padding has begun, an alphabet character is an error too, so "Zm=v" fails at byte 3.
      if (pos == std::string_view::npos || pad > 0) {
        return Fail("illegal base64 data at input byte " + std::to_string(i + j));
      }
      v[j] = static_cast<int>(pos);
    }
    unsigned triple = static_cast<unsigned>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    out.push_back(static_cast<char>(triple >> 16));
    // Each '=' stands for one byte less: "Zm8=" has pad 1 and yields two bytes, and pad 2 yields
    // one.
    if (pad < 2)
      out.push_back(static_cast<char>(triple >> 8 & 0xff));
    if (pad < 1)
      out.push_back(static_cast<char>(triple & 0xff));
  }
  return out;
}

}  // namespace base
