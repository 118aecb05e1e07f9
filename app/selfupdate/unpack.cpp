#include "app/selfupdate/unpack.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "app/selfupdate/platform.h"
#include "app/selfupdate/unpack_entry.h"

namespace velmo::selfupdate {
namespace {

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

}  // namespace

base::Error ArchiveError(archive* a, std::string_view what) {
  const char* text = archive_error_string(a);
  return base::Error::New(std::string(what) + ": " + (text ? text : "unknown error"));
}

base::Error TooManyBytes(const UnpackLimits& limits) {
  return base::Error::New("archive unpacks to more than " + std::to_string(limits.max_bytes) + " bytes");
}

base::Status UnpackArchive(std::string_view data,
                           std::string_view format,
                           const std::string& dir,
                           const UnpackLimits& limits) {
  const bool zip = format.empty() || format == "zip";
  if (!zip && format != "tar.gz")
    return base::Fail("unsupported archive format: " + std::string(format));

  ArchivePtr a(archive_read_new());
  if (!a)
    return base::Fail("archive: out of memory");
  if (zip) {
    archive_read_support_format_zip(a.get());
  } else {
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
  }
  if (archive_read_open_memory(a.get(), data.data(), data.size()) != ARCHIVE_OK) {
    return base::Fail(ArchiveError(a.get(), "open archive"));
  }
  if (!zip && archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP)
    return base::Fail("gzip: invalid header");

  const std::string root = CleanPath(dir) + kPathSeparator;
  uint64_t written = 0;
  for (size_t entries = 0;; ++entries) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF)
      break;
    if (r < ARCHIVE_WARN)
      return base::Fail(ArchiveError(a.get(), "read archive"));
    if (entries == limits.max_entries)
      return base::Fail("archive has more than " + std::to_string(limits.max_entries) + " entries");

    const char* raw_name = archive_entry_pathname(entry);
    std::string name = raw_name ? raw_name : "";
    std::string target = JoinPath(dir, name);
    if (!target.starts_with(root))
      return base::Fail("invalid file path: " + name);

    const mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) {
      TRY(MakeEntryDir(entry, target));
      continue;
    }
    // A zip entry that is not a folder is always a file. A tar entry is written only when it is a regular file:
    // hard links, symbolic links and devices are skipped.
    if (!zip && (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr))
      continue;
    TRY(WriteEntry(a.get(), entry, target, limits, written));
  }
  return base::Ok();
}

}  // namespace velmo::selfupdate
