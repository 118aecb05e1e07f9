// Test archives written by libarchive, a writer independent of our readers (Linux).
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include "app/selfupdate/testing/fixtures.h"

namespace velmo::selfupdate::testing {

bool CanWrite(const std::string&) {
  return true;
}

// The archive is built in a fixed memory buffer. libarchive updates `used` as it emits bytes, and
// only that prefix is returned. Any format other than "zip" or "tar.gz" becomes a plain tar.
std::string MakeArchive(const std::string& format, const std::vector<ArchiveEntry>& entries) {
  archive* a = archive_write_new();
  if (format == "zip") {
    archive_write_set_format_zip(a);
  } else {
    if (format == "tar.gz")
      archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
  }
  // Room for every entry stored as it is, with headers and padding: compression never needs more.
  size_t room = 1 << 20;
  // The eighth and the 4096 bytes are slack per entry on top of the 1 MiB base: 800 bytes of
  // content add 800 + 100 + 4096 = 4996.
  for (const ArchiveEntry& e : entries)
    room += e.content.size() + e.content.size() / 8 + 4096;
  std::vector<char> buf(room);
  size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(a, buf.data(), buf.size(), &used), ARCHIVE_OK);
  for (const ArchiveEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    switch (e.kind) {
      case ArchiveEntry::Kind::kFile:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case ArchiveEntry::Kind::kDir:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ArchiveEntry::Kind::kSymlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      // A hard link carries its target's name in `content` and no data of its own, so no size is
      // set and the data step below skips it.
      case ArchiveEntry::Kind::kHardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
    }
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
    if (e.kind == ArchiveEntry::Kind::kFile && !e.content.empty()) {
      EXPECT_EQ(archive_write_data(a, e.content.data(), e.content.size()), static_cast<la_ssize_t>(e.content.size()));
    }
    archive_entry_free(entry);
  }
  // Closing flushes what the compressor still holds and writes the archive's end records, so
  // `used` is final only after this call.
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buf.data(), used);
}

}  // namespace velmo::selfupdate::testing
