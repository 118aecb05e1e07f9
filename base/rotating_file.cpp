#include "base/rotating_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/files.h"
#include "base/time.h"

namespace base {
namespace {

constexpr const char kTimeFormat[] = "%Y-%m-%dT%H-%M-%S";

struct Parts {
  std::string dir, prefix, ext;
};

Parts Split(const std::string& filename) {
  std::filesystem::path p(filename);
  std::string dir = p.parent_path().string();
  std::string base = p.filename().string();
  std::string ext = p.extension().string();
  std::string stem = base.substr(0, base.size() - ext.size());
  return {dir.empty() ? "." : dir, stem + "-", ext};
}

// Parses the rotation time out of a backup's name; false when the name is not one of ours.
bool ParseBackupTime(const std::string& name, const Parts& parts, std::chrono::system_clock::time_point* out) {
  std::string ext = parts.ext;
  std::string core;
  if (name.starts_with(parts.prefix) && name.ends_with(ext)) {
    core = name.substr(parts.prefix.size(), name.size() - parts.prefix.size() - ext.size());
  } else if (name.starts_with(parts.prefix) && name.ends_with(ext + ".gz")) {
    core = name.substr(parts.prefix.size(), name.size() - parts.prefix.size() - ext.size() - 3);
  } else {
    return false;
  }
  std::string_view rest;
  std::optional<CivilTime> time = ParseCivilTime(core, kTimeFormat, &rest);
  if (!time || rest.size() != 4 || rest[0] != '.') return false;
  int millis = 0;
  for (int i = 1; i < 4; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return false;
    millis = millis * 10 + (rest[i] - '0');
  }
  *out = std::chrono::system_clock::time_point(FromUtcTime(*time)) + std::chrono::milliseconds(millis);
  return true;
}

// Compresses `src` into `dst` as gzip, streaming through fixed-size buffers so that a full backup never has to fit
// in memory. The output goes to "<dst>.tmp" first and takes its final name only once complete and on disk; `src`
// is removed only after that. A process that ends midway leaves `src` in place and a partial "<dst>.tmp" that the
// next attempt overwrites.
Status GzipFile(const std::string& src, const std::string& dst) {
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

}  // namespace

RotatingFile::RotatingFile(RotatingFileOptions options) : options_(std::move(options)) {}

RotatingFile::~RotatingFile() {
  (void)Close();  // best-effort
}

void RotatingFile::ScheduleMill() {
  std::lock_guard lock(mill_mu_);
  mill_pending_ = true;
  if (!mill_thread_.joinable() && !mill_stop_) {
    mill_thread_ = std::thread([this] { MillLoop(); });
  }
  mill_cv_.notify_all();
}

void RotatingFile::MillLoop() {
  std::unique_lock lock(mill_mu_);
  for (;;) {
    mill_cv_.wait(lock, [this] { return mill_pending_ || mill_stop_; });
    if (!mill_pending_)
      return;  // stopping, with nothing left to do
    mill_pending_ = false;
    mill_busy_ = true;
    lock.unlock();
    Mill();
    lock.lock();
    mill_busy_ = false;
    mill_cv_.notify_all();
  }
}

void RotatingFile::WaitForBackups() {
  std::unique_lock lock(mill_mu_);
  mill_cv_.wait(lock, [this] { return !mill_pending_ && !mill_busy_; });
}

std::string RotatingFile::BackupName(const std::string& filename, std::chrono::system_clock::time_point t) {
  Parts parts = Split(filename);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  CivilTime c = ToUtcTime(std::chrono::system_clock::time_point(std::chrono::seconds(ms / 1000)));
  // The same fields as kTimeFormat, then the milliseconds.
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d-%02d-%02d.%03d", c.year, c.month, c.day, c.hour, c.minute,
                c.second, static_cast<int>(ms % 1000));
  std::string name = parts.prefix + stamp + parts.ext;
  return (std::filesystem::path(parts.dir) / name).string();
}

Status RotatingFile::Close() {
  {
    std::lock_guard lock(mu_);
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  std::thread worker;
  {
    std::lock_guard lock(mill_mu_);
    mill_stop_ = true;
    worker = std::move(mill_thread_);
    mill_cv_.notify_all();
  }
  if (worker.joinable())
    worker.join();  // it finishes what was asked of it first
  std::lock_guard lock(mill_mu_);
  mill_stop_ = false;
  // A write that rotated while the task was stopping left its request behind.
  if (mill_pending_)
    mill_thread_ = std::thread([this] { MillLoop(); });
  return Ok();
}

Status RotatingFile::Write(std::string_view line) {
  std::lock_guard lock(mu_);
  auto len = static_cast<std::int64_t>(line.size());
  if (len > options_.max_size) {
    return Fail("write length " + std::to_string(len) + " exceeds maximum file size " +
                std::to_string(options_.max_size));
  }
  if (fd_ < 0) TRY(OpenExistingOrNew(line.size()));
  if (size_ + len > options_.max_size) TRY(Rotate());
  while (!line.empty()) {
    ssize_t n = ::write(fd_, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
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
  if (::stat(options_.filename.c_str(), &st) != 0) return OpenNew();
  if (st.st_size + static_cast<std::int64_t>(write_len) >= options_.max_size) return Rotate();
  int fd = ::open(options_.filename.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return OpenNew();
  fd_ = fd;
  size_ = st.st_size;
  return Ok();
}

Status RotatingFile::OpenNew() {
  std::string dir = Split(options_.filename).dir;
  TRY(MakeDirs(dir, 0755));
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
  if (fd < 0) return Fail("can't open new logfile: " + PathError("open", options_.filename, errno).message());
  fd_ = fd;
  size_ = 0;
  return Ok();
}

Status RotatingFile::Rotate() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  TRY(OpenNew());
  ScheduleMill();
  return Ok();
}

void RotatingFile::Mill() {
  Parts parts = Split(options_.filename);
  struct Backup {
    std::string path;
    std::chrono::system_clock::time_point time;
    bool compressed;
  };
  std::vector<Backup> backups;
  std::vector<std::string> partial;  // "<backup>.gz.tmp" left by a compression that did not finish
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(parts.dir, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    std::string name = entry.path().filename().string();
    std::chrono::system_clock::time_point t;
    if (ParseBackupTime(name, parts, &t)) {
      backups.push_back({entry.path().string(), t, name.ends_with(".gz")});
    } else if (name.ends_with(".gz.tmp") && ParseBackupTime(name.substr(0, name.size() - 7), parts, &t)) {
      partial.push_back(entry.path().string());
    }
  }
  std::sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) { return a.time > b.time; });

  std::vector<Backup> keep;
  std::vector<Backup> remove;
  if (options_.max_backups > 0) {
    // A plain file and its compressed copy count as one backup.
    std::vector<std::string> seen;
    for (const auto& b : backups) {
      std::string key = b.compressed ? b.path.substr(0, b.path.size() - 3) : b.path;
      bool known = std::find(seen.begin(), seen.end(), key) != seen.end();
      if (!known) seen.push_back(key);
      if (static_cast<int>(seen.size()) > options_.max_backups) {
        remove.push_back(b);
      } else {
        keep.push_back(b);
      }
    }
  } else {
    keep = backups;
  }
  if (options_.max_age_days > 0) {
    auto cutoff = options_.now() - std::chrono::hours(24) * options_.max_age_days;
    std::vector<Backup> young;
    for (const auto& b : keep) {
      if (b.time < cutoff) {
        remove.push_back(b);
      } else {
        young.push_back(b);
      }
    }
    keep = std::move(young);
  }
  for (const auto& b : remove) ::unlink(b.path.c_str());
  // A partial copy whose backup is gone (pruned, or compressed after all) is of no use; one whose backup is still
  // there is overwritten when that backup is compressed below.
  for (const auto& p : partial) {
    if (!std::filesystem::exists(p.substr(0, p.size() - 7), ec))
      ::unlink(p.c_str());
  }
  if (!options_.compress) return;
  for (const auto& b : keep) {
    if (b.compressed) continue;
    std::string gz = b.path + ".gz";
    if (std::filesystem::exists(gz, ec)) {
      // A ".gz" only ever appears complete, so this backup was compressed and the process ended before the
      // plain copy was removed.
      ::unlink(b.path.c_str());
      continue;
    }
    if (options_.before_compress)
      options_.before_compress(b.path);
    Status st = GzipFile(b.path, gz);
    if (!st) {
      std::fprintf(stderr, "compress log backup: %s\n", st.error().message().c_str());
    }
  }
}

}  // namespace base
