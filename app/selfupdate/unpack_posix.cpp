/*
 * Creates the folders and files of unpacked entries on POSIX systems. A file's content is pulled
 * from the reader through one fixed buffer until the reader gives 0, so memory use does not grow
 * with the entry.
 */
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

std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind(kPathSeparator);
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

base::Status MakeEntryDir(const std::string& target, FileMode mode) {
  return base::MakeDirsWithMode(target, static_cast<mode_t>(mode & 0777));
}

base::Status WriteEntryFile(const std::string& target, FileMode mode, const ContentReader& read) {
  TRY(base::MakeDirs(ParentOf(target), base::Permissions::kShared));
  // The mask drops the set-user-ID, set-group-ID and sticky bits, whichever reader the mode came
  // from.
  int fd =
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode & 0777));
  if (fd < 0)
    return base::Fail(base::PathError("open", target, errno));
  char buf[65536];
  for (;;) {
    auto n = read(buf, sizeof buf);
    if (!n) {
      ::close(fd);
      ::unlink(target.c_str());
      return base::Fail(n.error());
    }
    if (*n == 0)
      break;
    std::string_view chunk(buf, *n);
    while (!chunk.empty()) {
      // `write` may take fewer bytes than offered, so the loop goes on with the rest; a call
      // interrupted by a signal is repeated.
      ssize_t w = ::write(fd, chunk.data(), chunk.size());
      if (w < 0) {
        if (errno == EINTR)
          continue;
        // Saved first, because `close` may change `errno`.
        int err = errno;
        ::close(fd);
        return base::Fail(base::PathError("write", target, err));
      }
      chunk.remove_prefix(static_cast<size_t>(w));
    }
  }
  // Some file systems report a failed write only here, so the result counts.
  if (::close(fd) != 0)
    return base::Fail(base::PathError("close", target, errno));
  return base::Ok();
}

}  // namespace velmo::selfupdate
