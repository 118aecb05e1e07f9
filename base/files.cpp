#include "base/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "base/crypto.h"

namespace base {

Error PathError(std::string_view op, const std::string& path, int err) {
  std::string text(op);
  text += " " + path + ": " + std::strerror(err);
  return Error::New(std::move(text));
}

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return Fail(PathError("open", path, errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      int err = errno;
      ::close(fd);
      return Fail(PathError("read", path, err));
    }
    if (n == 0)
      break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

static Status WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return Fail(PathError("write", path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  std::filesystem::path target(path);
  std::string dir = target.parent_path().string();
  if (dir.empty())
    dir = ".";
  auto suffix = RandomBytes(6);
  if (!suffix)
    return Fail(suffix.error());
  std::string tmp = dir + "/." + target.filename().string() + ".tmp-" + HexEncode(*suffix);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0)
    return Fail(PathError("open", tmp, errno));
  Status st = WriteAll(fd, data, tmp);
  if (st && ::fchmod(fd, mode) != 0)
    st = Fail(PathError("chmod", tmp, errno));
  if (st && ::fsync(fd) != 0)
    st = Fail(PathError("sync", tmp, errno));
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

Status MakeDirs(const std::string& path, mode_t mode) {
  if (path.empty())
    return Ok();
  std::string cur;
  size_t pos = 0;
  while (pos != std::string::npos) {
    size_t next = path.find('/', pos + 1);
    cur = path.substr(0, next);
    pos = next;
    if (cur.empty() || cur == "/")
      continue;
    if (::mkdir(cur.c_str(), mode) != 0 && errno != EEXIST)
      return Fail(PathError("mkdir", cur, errno));
  }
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

std::string CleanPath(std::string_view path) {
  const bool rooted = path.starts_with('/');
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos)
      end = path.size();
    std::string_view elem = path.substr(start, end - start);
    if (elem == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
      }
    } else if (!elem.empty() && elem != ".") {
      parts.push_back(elem);
    }
    start = end + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0)
      out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

}  // namespace base
