/*
 * Reads, replaces and removes files and creates folders through POSIX calls, returning failures as
 * values. Both readers open a descriptor in their own way and hand it to one loop that enforces
 * the size limit and closes it. An atomic write fills a randomly named temporary file beside the
 * target, syncs it and renames it over the target, so a reader sees the old content or the new,
 * not a mixture. A process that dies before the rename can leave its temporary file behind; the
 * leftover sweep finds such files by the same name prefix.
 */
#include "base/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>

#include "base/crypto.h"
#include "base/files_internal.h"
#include "base/files_posix.h"

namespace base {

mode_t FileMode(Permissions permissions) {
  switch (permissions) {
    case Permissions::kOwnerOnly:
      return 0600;
    case Permissions::kShared:
      return 0644;
    case Permissions::kExecutable:
      return 0755;
  }
  // Reached only by a value outside the enumerators, which gets the strictest mode.
  return 0600;
}

// A folder needs its execute bits to be entered, so kShared and kExecutable both give 0755 here.
mode_t FolderMode(Permissions permissions) {
  return permissions == Permissions::kOwnerOnly ? 0700 : 0755;
}

namespace {

Error TooLarge(const std::string& path, size_t max_size) {
  return Error::New("read " + path + ": larger than " + std::to_string(max_size) + " bytes");
}

// Reads `fd` to its end and closes it. A file may grow while it is read, so the limit is checked on what arrives
// and not only on its size beforehand.
Result<std::string> ReadAndClose(int fd, const std::string& path, size_t max_size) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      // Saved first because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return Fail(PathError("read", path, err));
    }
    if (n == 0)
      break;
    // Exactly max_size bytes are accepted: with a limit of 10, a tenth byte passes and an eleventh
    // fails. Nothing read so far is returned on failure.
    if (out.size() + static_cast<size_t>(n) > max_size) {
      ::close(fd);
      return Fail(TooLarge(path, max_size));
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return Fail(PathError("open", path, errno));
  return ReadAndClose(fd, path, std::numeric_limits<size_t>::max());
}

Result<std::string> ReadRegularFile(const std::string& path, size_t max_size) {
  // O_NOFOLLOW makes a link as the last component fail with ELOOP; links in earlier folders are
  // still followed. O_NONBLOCK keeps the open of a FIFO without a writer from hanging before its
  // type can be checked.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP)
      return Fail(Error::New("open " + path + ": a symbolic link, not followed"));
    return Fail(PathError("open", path, errno));
  }
  // Asking the descriptor rather than the path means the file checked is the one read, even if the
  // name is replaced meanwhile.
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return Fail(PathError("stat", path, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(Error::New("read " + path + ": not a regular file"));
  }
  if (static_cast<std::uintmax_t>(st.st_size) > max_size) {
    ::close(fd);
    return Fail(TooLarge(path, max_size));
  }
  return ReadAndClose(fd, path, max_size);
}

static Status WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return Fail(PathError("write", path, errno));
    }
    // write may take only part of the data, so the loop goes on with the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

Status WriteFileAtomic(const std::string& path, std::string_view data, Permissions permissions) {
  const mode_t mode = FileMode(permissions);
  std::filesystem::path target(path);
  std::string dir = target.parent_path().string();
  if (dir.empty())
    dir = ".";
  // Each byte becomes two hexadecimal digits, so 6 random bytes give the 12 digits that the
  // leftover sweep expects.
  auto suffix = RandomBytes(internal::kAtomicWriteTempDigits / 2);
  if (!suffix)
    return Fail(suffix.error());
  std::string tmp = dir + "/" + internal::AtomicWriteTempPrefix(target.filename().string()) + HexEncode(*suffix);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0)
    return Fail(PathError("open", tmp, errno));
  Status st = WriteAll(fd, data, tmp);
  // The umask can remove bits from the mode given to open: under 077, 0644 becomes 0600. fchmod
  // sets the full mode before the file appears under its final name.
  if (st && ::fchmod(fd, mode) != 0)
    st = Fail(PathError("chmod", tmp, errno));
  // Syncing before the rename keeps a crash from leaving the target's name on data that never
  // reached the disk.
  if (st && ::fsync(fd) != 0)
    st = Fail(PathError("sync", tmp, errno));
  // close stands first in the condition so that it runs even after a failure, while the earlier
  // error is the one kept.
  if (::close(fd) != 0 && st)
    st = Fail(PathError("close", tmp, errno));
  if (st && ::rename(tmp.c_str(), path.c_str()) != 0)
    st = Fail(PathError("rename", tmp, errno));
  if (!st) {
    ::unlink(tmp.c_str());
    return st;
  }
  // Make the rename itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Ok();
}

Status RemoveAtomicWriteLeftovers(const std::string& path) {
  std::filesystem::path target(path);
  std::string dir = target.parent_path().string();
  if (dir.empty())
    dir = ".";
  const std::string prefix = internal::AtomicWriteTempPrefix(target.filename().string());
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    if (errno == ENOENT)
      return Ok();
    return Fail(PathError("open", dir, errno));
  }
  Status result = Ok();
  while (const dirent* entry = ::readdir(d)) {
    if (!internal::IsAtomicWriteTempName(entry->d_name, prefix))
      continue;
    // Only files are removed; a folder or link that happens to carry such a name is left alone.
    struct stat st;
    if (::fstatat(::dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    // A file that vanished since it was listed counts as removed. Other failures don't stop the
    // sweep; the first one is returned.
    if (::unlinkat(::dirfd(d), entry->d_name, 0) != 0 && errno != ENOENT && result)
      result = Fail(PathError("remove", dir + "/" + entry->d_name, errno));
  }
  ::closedir(d);
  return result;
}

Status MakeDirs(const std::string& path, Permissions permissions) {
  return MakeDirsWithMode(path, FolderMode(permissions));
}

Status MakeDirsWithMode(const std::string& path, mode_t mode) {
  if (path.empty())
    return Ok();
  std::string cur;
  size_t pos = 0;
  // Creates each prefix in turn: "/a/b" gives "/a", then "/a/b". The search starts at pos + 1, so
  // a leading slash isn't taken for the end of a component.
  while (pos != std::string::npos) {
    size_t next = path.find('/', pos + 1);
    cur = path.substr(0, next);
    pos = next;
    if (cur.empty() || cur == "/")
      continue;
    if (::mkdir(cur.c_str(), mode) != 0 && errno != EEXIST)
      return Fail(PathError("mkdir", cur, errno));
  }
  // EEXIST is also the answer when a plain file has the name, so the final path must prove to be a
  // folder, directly or through a link.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return Fail(PathError("stat", path, errno));
  if (!S_ISDIR(st.st_mode))
    return Fail(PathError("mkdir", path, ENOTDIR));
  return Ok();
}

Status RemoveFileIfExists(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return Fail(PathError("remove", path, errno));
  return Ok();
}

Result<bool> RemoveFileIfPresent(const std::string& path) {
  if (::unlink(path.c_str()) == 0)
    return true;
  // ENOTDIR means that a component before the last is not a folder, as in "file/inner", so nothing
  // can exist there.
  if (errno == ENOENT || errno == ENOTDIR)
    return false;
  return Fail(PathError("remove", path, errno));
}

Result<bool> PathExists(const std::string& path) {
  struct stat st;
  // stat follows links, so a link whose target is gone counts as absent.
  if (::stat(path.c_str(), &st) == 0)
    return true;
  if (errno == ENOENT || errno == ENOTDIR)
    return false;
  return Fail(PathError("stat", path, errno));
}

Result<std::string> MakeTempDir(const std::string& parent, std::string_view prefix) {
  std::string pattern = parent + "/" + std::string(prefix) + "XXXXXX";
  // mkdtemp replaces the six X characters in place, so on success pattern holds the name of the
  // new folder.
  if (::mkdtemp(pattern.data()) == nullptr)
    return Fail(PathError("mkdtemp", pattern, errno));
  return pattern;
}

Status WriteStandardOutput(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, data.data(), data.size());
    if (n <= 0)
      return Fail("write standard output");
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

}  // namespace base
