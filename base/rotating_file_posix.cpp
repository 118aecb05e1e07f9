#include "base/rotating_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "base/files.h"

namespace base {

// Compresses `src` into `dst` as gzip, streaming through fixed-size buffers so that a full backup never has to fit
// in memory. The output goes to "<dst>.tmp" first and takes its final name only once complete and on disk; `src`
// is removed only after that. A process that ends midway leaves `src` in place and a partial "<dst>.tmp" that the
// next attempt overwrites.
Status RotatingFile::GzipFile(const std::string& src, const std::string& dst) {
  constexpr size_t kChunk = 64 * 1024;
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return Fail(PathError("open", src, errno));
  std::string tmp = dst + ".tmp";
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return Fail(PathError("open", tmp, err));
  }
  z_stream zs{};
  // 15 + 16: the largest window, with a gzip header and trailer instead of a zlib one.
  bool ok = deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  std::string failure = ok ? "" : "compress " + src + ": cannot start the compressor";
  std::vector<unsigned char> inbuf(kChunk), outbuf(kChunk);
  bool done = !ok;
  while (!done) {
    ssize_t n = ::read(in, inbuf.data(), inbuf.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      failure = PathError("read", src, errno).message();
      break;
    }
    int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    zs.next_in = inbuf.data();
    zs.avail_in = static_cast<uInt>(n);
    do {
      zs.next_out = outbuf.data();
      zs.avail_out = static_cast<uInt>(outbuf.size());
      int ret = deflate(&zs, flush);
      if (ret == Z_STREAM_ERROR) {
        failure = "compress " + src + ": compressor failed";
        break;
      }
      size_t have = outbuf.size() - zs.avail_out;
      for (size_t off = 0; off < have;) {
        ssize_t w = ::write(out, outbuf.data() + off, have - off);
        if (w < 0) {
          if (errno == EINTR)
            continue;
          failure = PathError("write", tmp, errno).message();
          break;
        }
        off += static_cast<size_t>(w);
      }
      if (!failure.empty())
        break;
      if (ret == Z_STREAM_END)
        done = true;
    } while (!done && zs.avail_out == 0);
    if (!failure.empty())
      break;
  }
  if (ok)
    deflateEnd(&zs);
  ::close(in);
  if (failure.empty() && ::fsync(out) != 0)
    failure = PathError("sync", tmp, errno).message();
  if (::close(out) != 0 && failure.empty())
    failure = PathError("close", tmp, errno).message();
  if (failure.empty() && ::rename(tmp.c_str(), dst.c_str()) != 0) {
    failure = PathError("rename", tmp, errno).message();
  }
  if (!failure.empty()) {
    ::unlink(tmp.c_str());
    return Fail(failure);
  }
  return RemoveFileIfExists(src);
}

void RotatingFile::CloseFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

Status RotatingFile::WriteToFile(std::string_view line) {
  while (!line.empty()) {
    ssize_t n = ::write(fd_, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return Fail(PathError("write", options_.filename, errno));
    }
    size_ += n;
    line.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

Status RotatingFile::OpenExistingOrNew(std::size_t write_len) {
  ScheduleMill();  // backups an earlier run left unpruned or uncompressed
  struct stat st;
  if (::stat(options_.filename.c_str(), &st) != 0)
    return OpenNew();
  if (st.st_size + static_cast<std::int64_t>(write_len) >= options_.max_size)
    return Rotate();
  int fd = ::open(options_.filename.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0)
    return OpenNew();
  fd_ = fd;
  size_ = st.st_size;
  return Ok();
}

Status RotatingFile::OpenNewFile() {
  mode_t mode = 0600;
  struct stat st;
  if (::stat(options_.filename.c_str(), &st) == 0) {
    mode = st.st_mode & 0777;
    std::string backup = BackupName(options_.filename, options_.now());
    if (::rename(options_.filename.c_str(), backup.c_str()) != 0) {
      return Fail("can't rename log file: " + PathError("rename", options_.filename, errno).message());
    }
  }
  int fd = ::open(options_.filename.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0)
    return Fail("can't open new logfile: " + PathError("open", options_.filename, errno).message());
  fd_ = fd;
  size_ = 0;
  return Ok();
}

}  // namespace base
