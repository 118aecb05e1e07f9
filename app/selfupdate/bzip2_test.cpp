// Our bzip2 decoder and the patches that use it, on streams made once by the bzip2 library and kept here, so the
// test runs where no such library exists. bzip2_differential_test.cpp compares it with the library at large.
#include "app/selfupdate/bzip2.h"

#include <gtest/gtest.h>

#include "app/selfupdate/bspatch.h"
#include "base/crypto.h"

namespace velmo::selfupdate {
namespace {

std::string Hex(std::string_view hex) {
  return base::HexDecode(hex).value();
}

// "BZh9" and the end of the stream: what compressing nothing gives.
const std::string kEmpty = Hex("425a683917724538509000000000");
// 3 x "hello, hello, hello, hello, bzip2!\n" and 300 x "a", level 9.
const std::string kHello =
    Hex("425a6839314159265359f3e472c700002259808010602410003264c0100008200054530004d0454d2340c7aa53c03cb8c83a699d53db90"
        "6c85cf63a0600c63e7c5dc914e14243cf91cb1c0");
// 250,000 bytes of "0123456789" repeated, level 1: three blocks.
const std::string kPeriodic =
    Hex("425a68313141592653594a8fffa500138708007fe0200070400c029543099c54151e550547aa82a3e54151854151954151a54151b54151"
        "faa0a8e2a0a8e98a0ac9329ac86c1fdee00138704003ff01000382006014aa184ce2a0a8f150547b54151f2a0a8c2a0a8caa0a8d2a0a8d"
        "aa0a8fd505471505474c50564994d65f993dc98004e2c2001ff808001a829509a1814aa1826e521518a42a319a42a3450a8c142a3250a8"
        "d142a3650a8fca151c2854745dc914e142413d73f82c");

std::string HelloText() {
  std::string out;
  for (int i = 0; i < 3; ++i)
    out += "hello, hello, hello, hello, bzip2!\n";
  return out + std::string(300, 'a');
}

std::string PeriodicText() {
  std::string out(250'000, '\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>('0' + i % 10);
  return out;
}

TEST(Bzip2Test, DecodesKnownStreams) {
  struct Case {
    const char* name;
    std::string compressed;
    std::string want;
  } cases[] = {
      {"empty", kEmpty, ""},
      {"runs and repeats", kHello, HelloText()},
      {"several blocks", kPeriodic, PeriodicText()},
      {"data after the end is not read", kHello + "trailing garbage", HelloText()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Bunzip2(c.compressed, c.want.size());
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_TRUE(*got == c.want) << "sizes " << got->size() << " and " << c.want.size();
  }
}

TEST(Bzip2Test, BadStreamsAreErrors) {
  auto with = [](std::string data, size_t at, unsigned char x) {
    data[at] = static_cast<char>(data[at] ^ x);
    return data;
  };
  struct Case {
    const char* name;
    std::string data;
    std::string want;
  } cases[] = {
      {"nothing", "", "bzip2: unexpected end of data"},
      {"not bzip2", "PK\x03\x04 and so on", "bzip2: bad stream header"},
      {"block size 0", "BZh0" + kEmpty.substr(4), "bzip2: bad stream header"},
      {"header only", "BZh9", "bzip2: unexpected end of data"},
      {"unknown block marker", with(kHello, 4, 0x01), "bzip2: data is corrupt"},
      {"block CRC", with(kHello, 10, 0x80), "bzip2: block CRC mismatch"},
      {"stream CRC", with(kEmpty, 13, 0x01), "bzip2: stream CRC mismatch"},
      {"randomised block", with(kHello, 14, 0x80), "bzip2: randomised blocks are not supported"},
      {"cut short", kPeriodic.substr(0, kPeriodic.size() - 10), "bzip2: unexpected end of data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Bunzip2(c.data, 1 << 20);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), c.want);
  }
}

// Every single-bit change and every cut of a stream: an error, or (where the change leaves a valid stream, as in
// the padding after the end) exactly the original bytes. Never a crash or a read out of bounds.
TEST(Bzip2Test, EveryDamageIsCaught) {
  const std::string want = HelloText();
  for (size_t at = 0; at < kHello.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string bad = kHello;
      bad[at] = static_cast<char>(bad[at] ^ (1 << bit));
      auto got = Bunzip2(bad, 1 << 20);
      if (got.has_value())
        EXPECT_TRUE(*got == want) << "byte " << at << " bit " << bit;
      else
        EXPECT_TRUE(got.error().message().starts_with("bzip2: ")) << got.error().message();
    }
  }
  for (size_t len = 0; len < kPeriodic.size(); ++len) {
    auto got = Bunzip2(kPeriodic.substr(0, len), 1 << 20);
    EXPECT_FALSE(got.has_value()) << "cut at " << len;
  }
}

TEST(Bzip2Test, OutputIsCapped) {
  auto over = Bunzip2(kPeriodic, 249'999);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), "bzip2: output exceeds 249999 bytes");
  auto exact = Bunzip2(kPeriodic, 250'000);
  ASSERT_TRUE(exact.has_value()) << exact.error().message();
  EXPECT_EQ(exact->size(), 250'000u);
}

TEST(Bzip2Test, BlocksAreCheckedAsSoonAsTheyAreRead) {
  // A reader that takes exactly the bytes it expects still learns of a damaged block: its CRC is checked when its
  // last byte is handed out, not at the next read.
  const std::string bad = [&] {
    std::string data = kHello;
    data[10] = static_cast<char>(data[10] ^ 0x80);
    return data;
  }();
  Bzip2Decoder decoder(bad);
  std::string buf(HelloText().size(), '\0');
  auto got = decoder.Read(buf.data(), buf.size());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "bzip2: block CRC mismatch");
}

// A patch made by Debian's bsdiff from the `Old()` bytes to the `New()` bytes.
const std::string kPatch =
    Hex("42534449464634304b000000000000002d00000000000000d20b000000000000425a6839314159265359b08b978500004665c2d81c5400"
        "001004000200400008000008200021250034d3d4298000bb4899ec78446d0026ea2269392d50546c47c5dc914e14242c22e5e140425a68"
        "393141592653598f8c84bb000005c008c00002000008200030cc089a4a5003c5dc914e142423e3212ec0425a683931415926535957a621"
        "45000002198040007fe03f65848020002281a0d01934685068d1a0c80d17686f094e951b5f195d91a12797c823d56031ee0f8bb9229c28"
        "482bd310a280");

std::string Old() {
  std::string out(3000, '\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(i * 7 % 251);
  return out;
}

std::string New() {
  std::string out = Old();
  out.replace(100, 10, "0123456789abcdef");
  return out + "tail of the new file";
}

TEST(Bzip2Test, PatchesApplyThroughTheBuildsDecoder) {
  auto got = ApplyBsdiffPatch(Old(), kPatch);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_TRUE(*got == New());

  std::string damaged = kPatch;
  damaged[50] = static_cast<char>(damaged[50] ^ 0x01);  // inside the control stream's block
  auto bad = ApplyBsdiffPatch(Old(), damaged);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().message().starts_with("bsdiff: ")) << bad.error().message();
}

}  // namespace
}  // namespace velmo::selfupdate
