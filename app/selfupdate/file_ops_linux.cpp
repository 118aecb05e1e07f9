/*
 * Carries out the updater's file operations with direct POSIX calls, handing whole-file reads and
 * hiding to shared helpers. No state is kept between calls, and failures come back as errors
 * naming the operation and path, except in the existence check, which answers yes or no. A durable
 * replacement needs them in order: write and sync the new file, rename it over the old name, then
 * sync the folder.
 */
#include "app/selfupdate/file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/selfupdate/platform.h"
#include "base/files.h"

namespace velmo::selfupdate {
namespace {

class PosixFileOps final : public FileOps {
 public:
  base::Result<std::string> ReadFile(const std::string& path) override { return base::ReadFile(path); }

  base::Status WriteFile(const std::string& path, std::string_view data, FileMode mode) override {
    // `mode` counts only when open creates the file, and the process umask is taken off it: 0775
    // under umask 022 gives 0755. An existing file keeps its bits, so exact ones need a Chmod
    // afterwards.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
      return base::Fail(base::PathError("open", path, errno));
    while (!data.empty()) {
      ssize_t n = ::write(fd, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR)
          continue;
        // close may overwrite errno, so the write's own error is kept first.
        int err = errno;
        ::close(fd);
        return base::Fail(base::PathError("write", path, err));
      }
      // write may take only part of the buffer; the loop goes on with the rest. Empty `data` skips
      // the loop and leaves an empty file.
      data.remove_prefix(static_cast<size_t>(n));
    }
    // The file is renamed into place next; it must be whole on disk before that.
    if (::fsync(fd) != 0) {
      int err = errno;
      ::close(fd);
      return base::Fail(base::PathError("sync", path, err));
    }
    if (::close(fd) != 0)
      return base::Fail(base::PathError("close", path, errno));
    return base::Ok();
  }

  base::Status Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0)
      return base::Fail(base::PathError("rename", from + " " + to, errno));
    return base::Ok();
  }

  base::Status SetAside(const std::string& path, const std::string& aside) override {
    // link fails with EEXIST when `aside` is taken, while the rename fallback would replace it, so
    // the caller's promise that `aside` is free matters there.
    if (::link(path.c_str(), aside.c_str()) == 0)
      return base::Ok();
    // A file system without hard links: fall back to renaming, as where files in use cannot be replaced.
    if (errno == EPERM || errno == EOPNOTSUPP)
      return Rename(path, aside);
    return base::Fail(base::PathError("link", path + " " + aside, errno));
  }

  base::Status SyncDir(const std::string& dir) override {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      return base::Fail(base::PathError("open", dir, errno));
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0)
      return base::Fail(base::PathError("sync", dir, err));
    return base::Ok();
  }

  base::Status Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0)
      return base::Fail(base::PathError("remove", path, errno));
    return base::Ok();
  }

  bool Exists(const std::string& path) override {
    struct stat st;
    // lstat looks at the link itself, so a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
  }

  base::Result<FileMode> Mode(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
      return base::Fail(base::PathError("stat", path, errno));
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
    // 0100755 becomes 0755.
    return st.st_mode & 07777;
  }

  base::Status Chmod(const std::string& path, FileMode mode) override {
    if (::chmod(path.c_str(), mode) != 0)
      return base::Fail(base::PathError("chmod", path, errno));
    return base::Ok();
  }

  base::Status Hide(const std::string& path) override { return HideFile(path); }
};

}  // namespace

FileOps& RealFileOps() {
  static PosixFileOps ops;
  return ops;
}

}  // namespace velmo::selfupdate
