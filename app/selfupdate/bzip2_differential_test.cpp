// Our bzip2 decoder against the system's bzip2 library: the library compresses, both decompress, and the results
// must be the same; damaged streams are an error for ours wherever the library does not accept them either.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <random>

#include "app/selfupdate/bzip2.h"

namespace velmo::selfupdate {
namespace {

std::string Compress(const std::string& data, int level) {
  // Incompressible input can grow, so the buffer gets 1% plus 600 bytes of slack: 100,000 bytes of
  // data get 101,600. `size` goes in as that capacity and comes back as the compressed length,
  // which the final resize trims to.
  unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
  std::string out(size, '\0');
  const int r = BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                                         static_cast<unsigned int>(data.size()), level, 0, 0);
  EXPECT_EQ(r, BZ_OK);
  out.resize(size);
  return out;
}

// The library's reading of `compressed`, or nothing when it refuses it.
std::optional<std::string> LibraryDecompress(const std::string& compressed, size_t max_size) {
  bz_stream s = {};
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK)
    return std::nullopt;
  std::string out(max_size, '\0');
  s.next_in = const_cast<char*>(compressed.data());
  s.avail_in = static_cast<unsigned>(compressed.size());
  s.next_out = out.data();
  s.avail_out = static_cast<unsigned>(out.size());
  // One call gets all the input and all the room there is, so a stream that is cut short, or that
  // needs more than `max_size` bytes, stops with BZ_OK instead of BZ_STREAM_END and counts as
  // refused.
  const int r = BZ2_bzDecompress(&s);
  BZ2_bzDecompressEnd(&s);
  if (r != BZ_STREAM_END)
    return std::nullopt;
  out.resize(s.total_out_lo32);
  return out;
}

std::string RandomBytes(std::mt19937& rng, size_t n, int alphabet = 256) {
  std::uniform_int_distribution<int> byte(0, alphabet - 1);
  std::string out(n, '\0');
  for (char& c : out)
    c = static_cast<char>(byte(rng));
  return out;
}

// Runs of every length around the ones the final run-length step treats specially (4, and 4 + 255).
std::string Runs(std::mt19937& rng, size_t n) {
  std::string out;
  // Neighbouring runs may draw the same letter and merge, so runs longer than 300 occur too. The
  // last run is not trimmed: the result can pass `n` by up to 299 bytes.
  std::uniform_int_distribution<int> len(1, 300);
  std::uniform_int_distribution<int> byte(0, 3);
  while (out.size() < n)
    out.append(static_cast<size_t>(len(rng)), static_cast<char>('a' + byte(rng)));
  return out;
}

std::string Text(size_t n) {
  std::string out;
  for (int i = 0; out.size() < n; ++i)
    out +=
        "line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog " + std::to_string(i * 7) + "\n";
  return out;
}

TEST(Bzip2DifferentialTest, DecodesWhatTheLibraryCompresses) {
  std::mt19937 rng(1234);
  // Three rounds of all 256 values give the decoder its largest alphabet, 258 symbols, with no two
  // equal bytes side by side.
  std::string every_byte;
  for (int i = 0; i < 256 * 3; ++i)
    every_byte += static_cast<char>(i % 256);
  // The initialisers run in order and share `rng`, so moving or adding a random case changes the
  // data of those after it.
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"four equal bytes", "aaaa"},
      {"five equal bytes", "aaaaa"},
      {"259 equal bytes", std::string(259, 'z')},
      {"260 equal bytes", std::string(260, 'z')},
      {"every byte value", every_byte},
      {"random", RandomBytes(rng, 300'000)},
      {"few symbols", RandomBytes(rng, 200'000, 3)},
      {"runs", Runs(rng, 400'000)},
      {"text", Text(500'000)},
      {"zeros", std::string(1'500'000, '\0')},
  };
  for (const Case& c : cases) {
    // Blocks of 100,000, 500,000 and 900,000 bytes: the 300,000 random bytes need several blocks
    // at level 1 but fit in one at level 9.
    for (int level : {1, 5, 9}) {
      SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
      // The cap is the exact original size, so even one byte too many is an error; for the empty
      // case it is 0.
      auto got = Bunzip2(Compress(c.data, level), c.data.size());
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_TRUE(*got == c.data) << "sizes " << got->size() << " and " << c.data.size();
    }
  }
}

TEST(Bzip2DifferentialTest, SmallReadsGiveTheSameBytes) {
  std::mt19937 rng(99);
  const std::string data = Runs(rng, 250'000) + Text(100'000);
  const std::string compressed = Compress(data, 1);  // several blocks
  Bzip2Decoder decoder(compressed);
  std::string got;
  // Starts at 1 because a read of size 0 returns 0, which the loop would take for the end of the
  // stream. Reads this short often stop inside a run, so the rest of it must carry over to the
  // next call.
  std::uniform_int_distribution<size_t> chunk(1, 700);
  for (;;) {
    char buf[700];
    auto n = decoder.Read(buf, chunk(rng));
    ASSERT_TRUE(n.has_value()) << n.error().message();
    if (*n == 0)
      break;
    got.append(buf, *n);
  }
  EXPECT_TRUE(got == data);
  // After the end a read still succeeds with 0 bytes, and with size 0 the null buffer is not
  // touched.
  auto again = decoder.Read(nullptr, 0);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, 0u);
}

TEST(Bzip2DifferentialTest, DamageIsAnErrorUnlessTheLibraryAcceptsItToo) {
  std::mt19937 rng(7);
  const std::string data = Text(30'000) + RandomBytes(rng, 20'000, 16) + Runs(rng, 20'000);
  const std::string good = Compress(data, 1);
  std::uniform_int_distribution<size_t> at(0, good.size() - 1);
  std::uniform_int_distribution<int> bit(0, 7);
  int refused = 0;
  for (int i = 0; i < 400; ++i) {
    std::string bad = good;
    // A quarter of the cases are cuts, which drop at least one byte since `at` stays below the
    // full size. The others flip one to three bits: i = 4 gives two, i = 5 three.
    if (i % 4 == 3) {
      bad.resize(at(rng));  // cut short
    } else {
      for (int flips = 0; flips <= i % 3; ++flips)
        bad[at(rng)] ^= static_cast<char>(1 << bit(rng));
    }
    // Both decoders get the same limit, so damage that inflates the output past it is refused by
    // both.
    auto ours = Bunzip2(bad, 4 * data.size());
    auto theirs = LibraryDecompress(bad, 4 * data.size());
    if (!ours) {
      ++refused;
      EXPECT_TRUE(ours.error().message().starts_with("bzip2: ")) << ours.error().message();
      continue;
    }
    // Damage that leaves a valid stream (padding bits after the end) must read as the library reads it.
    ASSERT_TRUE(theirs.has_value()) << "case " << i << ": accepted what the library refuses";
    EXPECT_TRUE(*ours == *theirs) << "case " << i;
  }
  // Guards against a decoder that accepts nearly everything: at least 351 of the 400 damaged
  // streams must fail.
  EXPECT_GT(refused, 350);
}

}  // namespace
}  // namespace velmo::selfupdate
