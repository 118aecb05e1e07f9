#include "app/selfupdate/bspatch.h"

#include <gtest/gtest.h>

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
    const char* want;
  } cases[] = {
      {"empty", "", "bsdiff: corrupt patch"},
      {"short header", good.substr(0, 31), "bsdiff: corrupt patch"},
      {"bad magic", "BSDIFF41" + good.substr(8), "bsdiff: bad magic"},
      {"negative control length", with(15, 0x80), "bsdiff: corrupt patch"},
      {"control block past the end", with(14, 0x7f), "bsdiff: corrupt patch"},
      {"new size larger than the blocks hold", with(26, static_cast<unsigned char>(good[26] + 1)),
       "bsdiff: corrupt patch"},
      {"absurd new size", with(30, 0x01), "bsdiff: corrupt patch"},
      {"cut in half", good.substr(0, good.size() / 2), ""},
      {"damaged control stream", with(40, 0xff), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ApplyBsdiffPatch(old_data, c.patch);
    ASSERT_FALSE(got.has_value());
    if (*c.want) {
      EXPECT_EQ(got.error().message(), c.want);
    } else {
      EXPECT_TRUE(got.error().message().starts_with("bsdiff: ")) << got.error().message();
    }
  }
}

}  // namespace
}  // namespace velmo::selfupdate
