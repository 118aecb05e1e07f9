#include "app/selfupdate/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "app/selfupdate/platform.h"
#include "base/files.h"

namespace velmo::selfupdate {
namespace {

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

base::Error ArchiveError(archive* a, std::string_view what) {
  const char* text = archive_error_string(a);
  return base::Error::New(std::string(what) + ": " + (text ? text : "unknown error"));
}

// Only the permission bits of an entry are applied: nothing unpacked is set-user-ID or set-group-ID.
mode_t EntryMode(archive_entry* entry) {
  return archive_entry_perm(entry) & 0777;
}

std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind(kPathSeparator);
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

base::Error TooManyBytes(const UnpackLimits& limits) {
  return base::Error::New("archive unpacks to more than " + std::to_string(limits.max_bytes) + " bytes");
}

// Writes the entry's content to `target`, counting it into `written`. The size in an entry's header is not
// trusted: the count is of the bytes actually decompressed, and the write stops as soon as it passes the limit.
base::Status WriteEntry(archive* a,
                        const std::string& target,
                        mode_t mode,
                        const UnpackLimits& limits,
                        uint64_t& written) {
  TRY(base::MakeDirs(ParentOf(target), 0755));
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0)
    return base::Fail(base::PathError("open", target, errno));
  char buf[65536];
  for (;;) {
    la_ssize_t n = archive_read_data(a, buf, sizeof buf);
    if (n < 0) {
      ::close(fd);
      return base::Fail(ArchiveError(a, "read archive entry"));
    }
    if (n == 0)
      break;
    if (static_cast<uint64_t>(n) > limits.max_bytes - written) {
      // What was written of this entry is a fragment that must not be taken for a file of the release.
      ::close(fd);
      ::unlink(target.c_str());
      return base::Fail(TooManyBytes(limits));
    }
    written += static_cast<uint64_t>(n);
    std::string_view chunk(buf, static_cast<size_t>(n));
    while (!chunk.empty()) {
      ssize_t w = ::write(fd, chunk.data(), chunk.size());
      if (w < 0) {
        if (errno == EINTR)
          continue;
        int err = errno;
        ::close(fd);
        return base::Fail(base::PathError("write", target, err));
      }
      chunk.remove_prefix(static_cast<size_t>(w));
    }
  }
  if (::close(fd) != 0)
    return base::Fail(base::PathError("close", target, errno));
  return base::Ok();
}

}  // namespace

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
      TRY(base::MakeDirs(target, EntryMode(entry)));
      continue;
    }
    // A zip entry that is not a folder is always a file. A tar entry is written only when it is a regular file:
    // hard links, symbolic links and devices are skipped.
    if (!zip && (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr))
      continue;
    TRY(WriteEntry(a.get(), target, EntryMode(entry), limits, written));
  }
  return base::Ok();
}

}  // namespace velmo::selfupdate
