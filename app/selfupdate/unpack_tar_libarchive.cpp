// tar.gz archives through libarchive, where the build has it (Linux).
#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "app/selfupdate/unpack_entry.h"

namespace velmo::selfupdate {
namespace {

// Lets every early return, those inside `TRY` included, free the reader.
struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

base::Error ArchiveError(archive* a, std::string_view what) {
  // libarchive gives null when it has no text, and a string cannot be built from null.
  const char* text = archive_error_string(a);
  return base::Error::New(std::string(what) + ": " + (text ? text : "unknown error"));
}

}  // namespace

base::Status UnpackTarGz(std::string_view data, EntrySink& sink) {
  ArchivePtr a(archive_read_new());
  if (!a)
    return base::Fail("archive: out of memory");
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_memory(a.get(), data.data(), data.size()) != ARCHIVE_OK) {
    return base::Fail(ArchiveError(a.get(), "open archive"));
  }
  // libarchive also opens a tar that is not compressed at all, so the filter it settled on has to
  // be checked.
  if (archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP)
    return base::Fail("gzip: invalid header");

  for (;;) {
    archive_entry* entry = nullptr;
    // The entry belongs to the reader and is reused for the next header, so what is needed from it
    // is taken within this pass of the loop. Content left unread, as for a skipped entry, is
    // passed over by this call.
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF)
      break;
    // The codes fall as the trouble grows: after a warning the entry is still usable, while a
    // failed or fatal result ends the unpacking.
    if (r < ARCHIVE_WARN)
      return base::Fail(ArchiveError(a.get(), "read archive"));

    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    const std::string target = TRY(sink.Admit(name));
    // Only the permission bits of an entry are applied: nothing unpacked is set-user-ID or set-group-ID.
    const FileMode mode = archive_entry_perm(entry) & 0777;
    // The type alone does not tell a hard link, which libarchive marks by a separate link name, so
    // both are looked at below.
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) {
      TRY(sink.Dir(target, mode));
      continue;
    }
    // Hard links, symbolic links and devices are skipped.
    if (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr)
      continue;
    TRY(sink.File(target, mode, [&](char* buf, size_t size) -> base::Result<size_t> {
      // The result is signed: negative is an error and must be caught before the cast, which would
      // turn it into a huge size. 0 ends the entry.
      la_ssize_t n = archive_read_data(a.get(), buf, size);
      if (n < 0)
        return base::Fail(ArchiveError(a.get(), "read archive entry"));
      return static_cast<size_t>(n);
    }));
  }
  return base::Ok();
}

}  // namespace velmo::selfupdate
