/*
 * Builds archives in memory with the testing writer and checks what the reader makes of them. Good
 * archives must give back their modes and content, while malformed ones must fail with one exact
 * message, which shows that the intended check refused them. A last test cuts and flips the bytes
 * of a small archive. ReadAll is the common path for content: it opens the archive and drains each
 * entry, because some errors show up only when the data is read.
 */
#include "app/selfupdate/zip_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "app/selfupdate/testing/zip_writer.h"

namespace velmo::selfupdate {
namespace {

using testing::MakeZip;
using testing::ZipDir;
using testing::ZipFile;
using testing::ZipFileWithDescriptor;
using testing::ZipImage;
using testing::ZipRecord;

// Every entry's content, read in small pieces so that reads end in the middle of deflate blocks.
base::Result<std::map<std::string, std::string>> ReadAll(const std::string& archive) {
  const ZipReader zip = TRY(ZipReader::Open(archive));
  std::map<std::string, std::string> out;
  for (const ZipEntry& e : zip.entries()) {
    ZipReader::Content content(archive, e);
    // Taking the reference before the first read puts the name in the map even when the entry is
    // empty.
    std::string& data = out[e.name];
    for (;;) {
      char buf[777];
      const size_t n = TRY(content.Read(buf, sizeof buf));
      if (n == 0)
        break;
      data.append(buf, n);
    }
  }
  return out;
}

// The text is the same on every run. As 31 and 1000 share no factor, the numbers (0, 31, 62 and so
// on) pass through all thousand values before repeating. One round is 14890 bytes, so the text
// holds several rounds and compresses well.
std::string Bulk() {
  std::string out;
  for (int i = 0; out.size() < 100'000; ++i)
    out += "entry line " + std::to_string(i * 31 % 1000) + "\n";
  return out;
}

// Together the entries cover both methods, empty content under each, and descriptors with and
// without a signature.
TEST(ZipReaderTest, ReadsStoredDeflatedAndDescribedEntries) {
  const std::string bulk = Bulk();
  const std::string archive = MakeZip({
      ZipDir("windows-amd64/", 0750),
      ZipFile("windows-amd64/windows-amd64.exe", bulk, 8, 0755),
      ZipFile("windows-amd64/stored.txt", "stored as it is", 0, 0600),
      ZipFile("empty", "", 8),
      ZipFile("empty-stored", "", 0),
      ZipFileWithDescriptor("described", bulk.substr(0, 5000)),
      ZipFileWithDescriptor("described-unsigned", "no signature before the descriptor", false),
  });
  auto zip = ZipReader::Open(archive);
  ASSERT_TRUE(zip.has_value()) << zip.error().message();
  // Must hold before the entries are indexed. It also shows that the empty ones are listed, since
  // operator[] on the map below gives "" for a missing name as well.
  ASSERT_EQ(zip->entries().size(), 7u);
  EXPECT_TRUE(zip->entries()[0].is_dir);
  EXPECT_EQ(zip->entries()[0].mode, 0750u);
  EXPECT_FALSE(zip->entries()[1].is_dir);
  EXPECT_EQ(zip->entries()[1].mode, 0755u);
  EXPECT_EQ(zip->entries()[2].mode, 0600u);

  auto all = ReadAll(archive);
  ASSERT_TRUE(all.has_value()) << all.error().message();
  // Compared with == inside EXPECT_TRUE, so a mismatch does not print two texts of 100,000 bytes.
  EXPECT_TRUE((*all)["windows-amd64/windows-amd64.exe"] == bulk);
  EXPECT_EQ((*all)["windows-amd64/stored.txt"], "stored as it is");
  EXPECT_EQ((*all)["empty"], "");
  EXPECT_EQ((*all)["empty-stored"], "");
  EXPECT_TRUE((*all)["described"] == bulk.substr(0, 5000));
  EXPECT_EQ((*all)["described-unsigned"], "no signature before the descriptor");
}

TEST(ZipReaderTest, ModesOfArchivesMadeElsewhere) {
  // Entries made on Windows carry MS-DOS attributes: 0x10 a folder, 0x01 read-only.
  ZipRecord dir = ZipFile("folder", "", 0);
  ZipRecord file = ZipFile("file", "x", 0);
  ZipRecord read_only = ZipFile("read-only", "x", 0);
  // The high byte of 0x0014 is 0, not the Unix host number 3, so the reader goes by the MS-DOS
  // attributes.
  for (ZipRecord* r : {&dir, &file, &read_only})
    r->made_by = 0x0014;
  // The name has no trailing slash, so this bit alone makes the entry a folder.
  dir.external = 0x10;
  // 0x20 has neither bit, which gives 0664; 0x21 adds 0x01, and 0664 without its write bits is
  // 0444.
  file.external = 0x20;
  read_only.external = 0x21;
  auto zip = ZipReader::Open(MakeZip({dir, file, read_only}));
  ASSERT_TRUE(zip.has_value()) << zip.error().message();
  EXPECT_TRUE(zip->entries()[0].is_dir);
  EXPECT_EQ(zip->entries()[0].mode, 0775u);
  EXPECT_FALSE(zip->entries()[1].is_dir);
  EXPECT_EQ(zip->entries()[1].mode, 0664u);
  EXPECT_EQ(zip->entries()[2].mode, 0444u);
}

TEST(ZipReaderTest, MalformedArchivesAreRefused) {
  const std::string text = Bulk().substr(0, 20'000);
  // Puts the changed entry second, behind an untouched one. Central and local fields can be
  // changed apart: a change on one side tests the comparison of the headers, while the same change
  // on both gets past it to the later checks.
  auto one = [&](const std::function<void(ZipRecord&)>& change, uint16_t method = 8) {
    ZipRecord r = ZipFile("a", text, method);
    change(r);
    return MakeZip({ZipFile("first", "1"), r});
  };
  // The entry is alone, so the central directory follows its descriptor. In the "descriptor
  // missing" case, 16 more compressed bytes swallow the 4 signature bytes and 12 field bytes, and
  // no room is left where the descriptor is looked for.
  auto described = [&](const std::function<void(ZipRecord&)>& change) {
    ZipRecord r = ZipFileWithDescriptor("a", text);
    change(r);
    return MakeZip({r});
  };
  // Changes the records of the archive as a whole. With two entries, a count of 3 makes the reader
  // look for a third record where no bytes remain, and a count of 1 stops it one record before the
  // end.
  auto image = [&](const std::function<void(ZipImage&)>& change) {
    ZipImage img{{ZipFile("first", "1"), ZipFile("a", text)}};
    change(img);
    return img.Write();
  };
  const std::string good = MakeZip({ZipFile("a", text)});
  struct Case {
    const char* name;
    std::string archive;
    // A std::string, because one expected message holds a NUL byte; its length of 37 is passed
    // there, as a C string would stop at the NUL.
    std::string want;
  } cases[] = {
      // The archive as a whole.
      {"empty", "", "zip: no end of central directory"},
      {"not a zip", std::string(100, 'x'), "zip: no end of central directory"},
      {"end record cut off", good.substr(0, good.size() - 1), "zip: no end of central directory"},
      {"bytes after the comment", image([](ZipImage& i) { i.after_comment = "junk"; }),
       "zip: no end of central directory"},
      {"more entries counted", image([](ZipImage& i) { i.count_delta = 1; }), "zip: central directory is damaged"},
      {"fewer entries counted", image([](ZipImage& i) { i.count_delta = -1; }),
       "zip: central directory holds more than its entries"},
      {"directory size lies", image([](ZipImage& i) { i.cd_size_delta = 4; }),
       "zip: central directory does not end where its end record is"},
      {"ZIP64 entry count", image([](ZipImage& i) { i.count_override = 0xffff; }),
       "zip: ZIP64 archives are not supported"},
      {"ZIP64 entry size", one([](ZipRecord& r) { r.central.size = 0xffffffff; }),
       "zip: ZIP64 archives are not supported"},
      // What an entry is.
      {"encrypted", one([](ZipRecord& r) { r.central.flags = r.local.flags = 1; }),
       "zip: entry a: encrypted entries are not supported"},
      {"strongly encrypted", one([](ZipRecord& r) { r.central.flags = r.local.flags = 1 << 6; }),
       "zip: entry a: encrypted entries are not supported"},
      {"other method", one([](ZipRecord& r) { r.central.method = r.local.method = 12; }),
       "zip: entry a: compression method 12 is not supported"},
      {"NUL in the name", one([](ZipRecord& r) { r.central.name = r.local.name = std::string("a\0b", 3); }),
       std::string("zip: entry a\0b: name holds a NUL byte", 37)},
      {"stored sizes differ",
       one([](ZipRecord& r) { r.central.size = r.local.size = r.central.compressed_size - 1; }, 0),
       "zip: entry a: stored entry's sizes differ"},
      // Where its data is.
      {"offset past the directory", one([](ZipRecord& r) { r.offset_delta = 1'000'000; }),
       "zip: entry a: local header lies outside the archive"},
      {"offset into data", one([](ZipRecord& r) { r.offset_delta = 10; }),
       "zip: entry a: no local header at its offset"},
      {"data runs into the directory",
       one([](ZipRecord& r) { r.central.compressed_size = r.local.compressed_size += 200; }),
       "zip: entry a: data lies outside the archive"},
      // The local header against the central directory.
      {"local name", one([](ZipRecord& r) { r.local.name = "b"; }),
       "zip: entry a: local header does not match the central directory"},
      {"local method", one([](ZipRecord& r) { r.local.method = 0; }),
       "zip: entry a: local header does not match the central directory"},
      {"local size", one([](ZipRecord& r) { r.local.size += 1; }),
       "zip: entry a: local header does not match the central directory"},
      {"local CRC", one([](ZipRecord& r) { r.local.crc ^= 1; }),
       "zip: entry a: local header does not match the central directory"},
      {"local descriptor flag", one([](ZipRecord& r) { r.local.flags = 1 << 3; }),
       "zip: entry a: local header does not match the central directory"},
      {"descriptor CRC", described([](ZipRecord& r) { r.descriptor.crc ^= 1; }),
       "zip: entry a: data descriptor does not match the central directory"},
      {"descriptor size", described([](ZipRecord& r) { r.descriptor.size += 1; }),
       "zip: entry a: data descriptor does not match the central directory"},
      {"descriptor missing",
       described([](ZipRecord& r) { r.central.compressed_size = r.descriptor.compressed_size += 16; }),
       "zip: entry a: data descriptor does not match the central directory"},
      // Sizes and checksums that lie about the data; both headers agree, so only the content can tell.
      {"size too small", one([](ZipRecord& r) { r.central.size = r.local.size -= 1; }),
       "zip: entry a: holds more data than its size"},
      {"size too large", one([](ZipRecord& r) { r.central.size = r.local.size += 1; }),
       "zip: entry a: sizes do not match its data"},
      {"compressed size too small", one([](ZipRecord& r) {
         // Both headers shrink along with the data, so the layout still fits and Open succeeds;
         // inflate then runs out of input before the stream ends.
         r.data.resize(r.data.size() - 5);
         r.central.compressed_size = r.local.compressed_size -= 5;
       }),
       "zip: entry a: data ends before its size"},
      {"compressed size too large", one([](ZipRecord& r) {
         // The 4 added bytes match the increase in both headers. The stream ends with them unread,
         // so the consumed count falls short of the compressed size.
         r.data += "tail";
         r.central.compressed_size = r.local.compressed_size += 4;
       }),
       "zip: entry a: sizes do not match its data"},
      {"CRC", one([](ZipRecord& r) { r.central.crc = r.local.crc ^= 0x100; }), "zip: entry a: CRC mismatch"},
      {"stored CRC", one([](ZipRecord& r) { r.central.crc = r.local.crc ^= 0x100; }, 0), "zip: entry a: CRC mismatch"},
      {"not deflate data", one([](ZipRecord& r) { r.data.assign(r.data.size(), '\xff'); }),
       "zip: entry a: bad deflate data: invalid block type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ReadAll(c.archive);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), c.want);
  }
}

TEST(ZipReaderTest, EveryCutAndFlipIsAnErrorOrTheSameContent) {
  const std::string archive = MakeZip({ZipFile("a", Bulk().substr(0, 3000)), ZipFile("b", "short", 0)});
  const auto want = ReadAll(archive).value();
  // No proper prefix may pass: the end record has to finish exactly at the last byte, and any cut
  // removes part of it.
  for (size_t len = 0; len < archive.size(); ++len)
    EXPECT_FALSE(ReadAll(archive.substr(0, len)).has_value()) << "cut at " << len;
  // One bit changes per round. A flip in the name "a" of one header, for example, makes it "q"
  // there, and the comparison with the other header refuses it.
  for (size_t at = 0; at < archive.size(); ++at) {
    std::string bad = archive;
    bad[at] = static_cast<char>(bad[at] ^ 0x10);
    // ReadAll returns names and content but no modes, so a flip that alters only a mode compares
    // as equal.
    auto got = ReadAll(bad);
    // Fields nobody reads (times, versions, internal attributes, the modes) may change without harm.
    if (got.has_value())
      EXPECT_EQ(*got, want) << "flip at " << at;
    else
      EXPECT_TRUE(got.error().message().starts_with("zip: ")) << got.error().message();
  }
}

}  // namespace
}  // namespace velmo::selfupdate
