#include "app/selfupdate/bspatch.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <functional>

#include "app/selfupdate/testing/fixtures.h"
#include "base/crypto.h"
#include "base/testing/subprocess.h"

namespace velmo::selfupdate {
namespace {

using testing::Slurp;
using testing::WriteBytes;

// Runs Debian's bsdiff on two files and returns the patch.
std::string MakePatch(const std::string& old_data, const std::string& new_data) {
  base::testing::TempDir dir;
  WriteBytes(dir.path() + "/old", old_data);
  WriteBytes(dir.path() + "/new", new_data);
  auto r =
      base::testing::RunProcess({"/usr/bin/bsdiff", dir.path() + "/old", dir.path() + "/new", dir.path() + "/patch"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return Slurp(dir.path() + "/patch");
}

std::string Random(size_t n) {
  return base::RandomBytes(n).value();
}

TEST(BspatchTest, RebuildsWhatBsdiffDiffed) {
  const std::string base = Random(200'000);
  std::string edited = base;
  edited.replace(1000, 50, Random(80));  // a grown region
  edited.erase(50'000, 3000);            // a removed region
  for (size_t i = 70'000; i < 90'000; i += 7)
    edited[i] ^= 0x5a;     // scattered changes the diff block carries
  edited += Random(5000);  // new tail only the extra block carries

  struct Case {
    const char* name;
    std::string old_data;
    std::string new_data;
  } cases[] = {
      {"edited", base, edited},
      {"shrunk to a prefix", base, base.substr(0, 777)},
      {"from almost nothing", "x", Random(3000)},
      {"identical", base, base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ApplyBsdiffPatch(c.old_data, MakePatch(c.old_data, c.new_data));
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_TRUE(*got == c.new_data);
  }
}

TEST(BspatchTest, DamagedPatchesAreErrors) {
  const std::string old_data = Random(20'000);
  std::string new_data = old_data;
  new_data.replace(100, 10, "0123456789abcdef");
  const std::string good = MakePatch(old_data, new_data);
  ASSERT_GT(good.size(), 40u);

  auto with = [&](size_t offset, unsigned char byte) {
    std::string p = good;
    p[offset] = static_cast<char>(byte);
    return p;
  };
  struct Case {
    const char* name;
    std::string patch;
    std::string want;  // exact text, or empty for any "bsdiff: " error
  } cases[] = {
      {"empty", "", "bsdiff: corrupt patch"},
      {"short header", good.substr(0, 31), "bsdiff: corrupt patch"},
      {"bad magic", "BSDIFF41" + good.substr(8), "bsdiff: bad magic"},
      {"negative control length", with(15, 0x80), "bsdiff: corrupt patch"},
      {"control block past the end", with(14, 0x7f), "bsdiff: corrupt patch"},
      {"new size larger than the blocks hold", with(26, static_cast<unsigned char>(good[26] + 1)),
       "bsdiff: corrupt patch"},
      {"absurd new size", with(30, 0x01),
       "bsdiff: new file of " + std::to_string((uint64_t{1} << 48) + new_data.size()) +
           " bytes exceeds the limit of 1073741824 bytes"},
      {"cut in half", good.substr(0, good.size() / 2), ""},
      {"damaged control stream", with(40, 0xff), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ApplyBsdiffPatch(old_data, c.patch);
    ASSERT_FALSE(got.has_value());
    if (!c.want.empty()) {
      EXPECT_EQ(got.error().message(), c.want);
    } else {
      EXPECT_TRUE(got.error().message().starts_with("bsdiff: ")) << got.error().message();
    }
  }
}

// The 64-bit sign-and-magnitude integer of the format.
std::string Offt(int64_t value) {
  uint64_t magnitude = static_cast<uint64_t>(value < 0 ? -value : value);
  if (value < 0)
    magnitude |= uint64_t{1} << 63;
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i)
    out[static_cast<size_t>(i)] = static_cast<char>(magnitude >> (8 * i));
  return out;
}

std::string Bzip2(const std::string& data) {
  std::string out(data.size() + data.size() / 100 + 600, '\0');
  unsigned len = static_cast<unsigned>(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(data.data()),
                                     static_cast<unsigned>(data.size()), 9, 0, 0),
            BZ_OK);
  out.resize(len);
  return out;
}

// A patch whose header claims `new_size` and whose blocks hold the given (uncompressed) data.
std::string ClaimingPatch(int64_t new_size,
                          const std::string& ctrl,
                          const std::string& diff,
                          const std::string& extra) {
  const std::string c = Bzip2(ctrl), d = Bzip2(diff), e = Bzip2(extra);
  return "BSDIFF40" + Offt(static_cast<int64_t>(c.size())) + Offt(static_cast<int64_t>(d.size())) + Offt(new_size) + c +
         d + e;
}

// How far the peak memory of a child process running `fn` rose above what it had when it started, in KiB. A
// child of its own, so what earlier tests used does not hide what `fn` uses.
long PeakGrowthKiB(const std::function<void()>& fn) {
  auto run = base::testing::RunForked([&] {
    const long before = base::testing::PeakMemoryKiB();
    fn();
    return std::to_string(base::testing::PeakMemoryKiB() - before);
  });
  EXPECT_TRUE(run.finished) << "the child died";
  return run.finished ? std::stol(run.out) : -1;
}

TEST(BspatchTest, ClaimedSizesAreNotTrusted) {
  const std::string old_data = Random(20'000);
  std::string new_data = old_data;
  new_data.replace(100, 10, "0123456789abcdef");
  const std::string good = MakePatch(old_data, new_data);

  // A 32-byte patch, all header, claiming 4 GiB: refused on its claim under the default limit.
  const std::string header_only = "BSDIFF40" + Offt(0) + Offt(0) + Offt(int64_t{1} << 32);
  auto refused = ApplyBsdiffPatch(old_data, header_only);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "bsdiff: new file of 4294967296 bytes exceeds the limit of 1073741824 bytes");

  // The limit is a parameter, inclusive.
  auto over = ApplyBsdiffPatch(old_data, good, new_data.size() - 1);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), "bsdiff: new file of " + std::to_string(new_data.size()) +
                                        " bytes exceeds the limit of " + std::to_string(new_data.size() - 1) +
                                        " bytes");
  auto exact = ApplyBsdiffPatch(old_data, good, new_data.size());
  ASSERT_TRUE(exact.has_value()) << exact.error().message();
  EXPECT_TRUE(*exact == new_data);
}

TEST(BspatchTest, OutputGrowsOnlyWithTheDataThatArrives) {
  // Claims within the limit that the patch's data does not back: a header claiming 256 MiB with empty blocks, and
  // a control triple claiming 256 MiB of difference bytes when the block holds 10. Each is an error, found
  // without setting aside what was claimed.
  constexpr int64_t kClaim = int64_t{256} << 20;
  struct Case {
    const char* name;
    std::string patch;
  } cases[] = {
      {"header claim", "BSDIFF40" + Offt(0) + Offt(0) + Offt(kClaim)},
      {"control claim", ClaimingPatch(kClaim, Offt(kClaim) + Offt(0) + Offt(0), "0123456789", "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long growth = PeakGrowthKiB([&] {
      auto got = ApplyBsdiffPatch("old", c.patch);
      if (got.has_value() || !got.error().message().starts_with("bsdiff: "))
        base::testing::KillSelf();  // seen as a child that died
    });
    EXPECT_GE(growth, 0);
    EXPECT_LT(growth, 32 * 1024) << "KiB";
  }
}

}  // namespace
}  // namespace velmo::selfupdate
