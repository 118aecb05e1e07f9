#include <archive.h>
#include <archive_entry.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/selfupdate/platform.h"
#include "app/selfupdate/unpack_entry.h"
#include "base/files.h"
#include "base/files_posix.h"

namespace velmo::selfupdate {
namespace {

// Only the permission bits of an entry are applied: nothing unpacked is set-user-ID or set-group-ID.
mode_t EntryMode(archive_entry* entry) {
  return archive_entry_perm(entry) & 0777;
}

std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind(kPathSeparator);
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

base::Status MakeEntryDir(archive_entry* entry, const std::string& target) {
  return base::MakeDirsWithMode(target, EntryMode(entry));
}

// Writes the entry's content to `target`, counting it into `written`. The size in an entry's header is not
// trusted: the count is of the bytes actually decompressed, and the write stops as soon as it passes the limit.
base::Status WriteEntry(archive* a,
                        archive_entry* entry,
                        const std::string& target,
                        const UnpackLimits& limits,
                        uint64_t& written) {
  const mode_t mode = EntryMode(entry);
  TRY(base::MakeDirs(ParentOf(target), base::Permissions::kShared));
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

}  // namespace velmo::selfupdate
