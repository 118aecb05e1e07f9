/*
 * Holds the ciphers, digests and encodings to fixed bytes and fixed error texts, so that the
 * platform implementations behind the shared header stay interchangeable. Encryption is checked
 * both as a round trip and against known answers, since a round trip alone would pass if both
 * directions shared a mistake. The hex functions carry the binary vectors, so a fault in them can
 * show up as a cipher or digest failure. Tables of cases use SCOPED_TRACE to name the failing row.
 */
#include "base/crypto.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(CryptoTest, AesGcmRoundTripAndTamper) {
  std::string key(32, 'k');
  std::string nonce(12, 'n');
  std::string sealed = AesGcmSeal(key, nonce, "secret token").value();
  // The 12 bytes of text keep their length as ciphertext, and the 16-byte tag follows.
  EXPECT_EQ(sealed.size(), 12u + 16u);
  EXPECT_EQ(AesGcmOpen(key, nonce, sealed).value(), "secret token");

  std::string altered = sealed;
  // Flipping a single bit of the ciphertext is enough to make the tag check fail.
  altered[0] ^= 1;
  struct Case {
    const char* name;
    std::string key, nonce, data;
  } cases[] = {
      {"altered data", key, nonce, altered},
      {"wrong key", std::string(32, 'x'), nonce, sealed},
      {"short nonce", key, std::string(11, 'n'), sealed},
      {"shorter than tag", key, nonce, "abc"},
  };
  // The first two rows reach the cipher and fail on its tag; the last two are stopped by the
  // length checks before it. Callers get one and the same message for the four.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = AesGcmOpen(c.key, c.nonce, c.data);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "cipher: message authentication failed");
  }
}

TEST(CryptoTest, AesGcmKnownAnswers) {
  // The published GCM test vectors for 256-bit keys, so every platform's cipher is held to the same bytes.
  struct Case {
    const char* name;
    const char* key;
    const char* nonce;
    const char* plain;
    // Ciphertext followed by tag, as AesGcmSeal returns it. For the empty plain text this is the
    // 16-byte tag alone.
    const char* sealed;
  } cases[] = {
      {"empty", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
       "530f8afbc74536b9a963b4f1c4cb738b"},
      {"one block", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
       "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
      {"four blocks", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
       "57ba637b391aafd255",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a"
       "0abcc9f662898015adb094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string key = HexDecode(c.key).value();
    std::string nonce = HexDecode(c.nonce).value();
    std::string plain = HexDecode(c.plain).value();
    EXPECT_EQ(HexEncode(AesGcmSeal(key, nonce, plain).value()), c.sealed);
    // Opens the published bytes and not the output of the line above, so decryption is tested
    // independently of encryption.
    EXPECT_EQ(AesGcmOpen(key, nonce, HexDecode(c.sealed).value()).value(), plain);
  }
}

TEST(CryptoTest, KnownDigests) {
  // RFC 4231 test case 2.
  EXPECT_EQ(HexEncode(HmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // An empty key is a key like any other (some APIs want a non-null pointer for it).
  EXPECT_EQ(HexEncode(HmacSha256("", "")), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
  EXPECT_EQ(HexEncode(Sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(HexEncode(Sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(RandomBytes(12).value().size(), 12u);
  // Two separate 16-byte draws coincide with a chance of 1 in 2^128, so equality would mean a
  // broken source.
  EXPECT_NE(RandomBytes(16).value(), RandomBytes(16).value());
}

TEST(CryptoTest, HexDecoding) {
  // The explicit length 3 is needed because the first byte is zero, where a plain C string would
  // end. The input also mixes upper- and lower-case digits.
  EXPECT_EQ(HexDecode("00ffAb").value(), std::string("\x00\xff\xab", 3));
  struct Case {
    const char* in;
    const char* err;
  } cases[] = {
      {"abc", "encoding/hex: odd length hex string"},
      {"zz", "encoding/hex: invalid byte: U+007A 'z'"},
      {"0g", "encoding/hex: invalid byte: U+0067 'g'"},
      {"ab:", "encoding/hex: invalid byte: U+003A ':'"},
  };
  // "abc" and "ab:" are both of odd length, but only the first reports it: a bad byte in the last
  // place takes precedence.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(HexDecode(c.in).error().message(), c.err);
  }
}

TEST(CryptoTest, Base64) {
  // Lengths 0 to 6 cover each remainder modulo 3 at least twice, and so endings with no, one and
  // two padding characters.
  for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(Base64Decode(Base64Encode(s)).value(), s);
  }
  EXPECT_EQ(Base64Encode("foobar"), "Zm9vYmFy");
  // The three rejections have different causes: a length that is not a multiple of 4, a character
  // after padding, and '!' outside the alphabet.
  EXPECT_FALSE(Base64Decode("Zm9").has_value());
  EXPECT_FALSE(Base64Decode("Zm=v").has_value());
  EXPECT_FALSE(Base64Decode("Zm9v!A==").has_value());
}

}  // namespace
}  // namespace base
