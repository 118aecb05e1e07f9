#include "base/rotating_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/files.h"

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
  struct tm tm = {};
  const char* rest = strptime(core.c_str(), kTimeFormat, &tm);
  if (rest == nullptr || rest[0] != '.' || std::strlen(rest) != 4) return false;
  for (int i = 1; i < 4; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return false;
  }
  int millis = std::atoi(rest + 1);
  time_t secs = timegm(&tm);
  *out = std::chrono::system_clock::from_time_t(secs) + std::chrono::milliseconds(millis);
  return true;
}

Status GzipFile(const std::string& src, const std::string& dst) {
  auto data = ReadFile(src);
  if (!data) return Fail(data.error());
  std::string tmp = dst + ".tmp";
  gzFile gz = gzopen(tmp.c_str(), "wb");
  if (gz == nullptr) return Fail(PathError("open", tmp, errno ? errno : EIO));
  bool ok = data->empty() || gzwrite(gz, data->data(), static_cast<unsigned>(data->size())) > 0;
  ok = gzclose(gz) == Z_OK && ok;
  if (!ok || ::rename(tmp.c_str(), dst.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return Fail("compress " + src + ": write failed");
  }
  ::chmod(dst.c_str(), 0600);
  return RemoveFileIfExists(src);
}

}  // namespace

RotatingFile::RotatingFile(RotatingFileOptions options) : options_(std::move(options)) {}

RotatingFile::~RotatingFile() { (void)Close(); }

std::string RotatingFile::BackupName(const std::string& filename, std::chrono::system_clock::time_point t) {
  Parts parts = Split(filename);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  time_t secs = static_cast<time_t>(ms / 1000);
  struct tm tm;
  gmtime_r(&secs, &tm);
  char buf[64];
  strftime(buf, sizeof buf, kTimeFormat, &tm);
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(ms % 1000));
  std::string name = parts.prefix + buf + millis + parts.ext;
  return (std::filesystem::path(parts.dir) / name).string();
}

Status RotatingFile::Close() {
  std::lock_guard lock(mu_);
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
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
  Mill();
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
  Mill();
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
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(parts.dir, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    std::string name = entry.path().filename().string();
    std::chrono::system_clock::time_point t;
    if (ParseBackupTime(name, parts, &t)) backups.push_back({entry.path().string(), t, name.ends_with(".gz")});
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
  if (!options_.compress) return;
  for (const auto& b : keep) {
    if (b.compressed) continue;
    std::string gz = b.path + ".gz";
    if (std::filesystem::exists(gz, ec)) continue;
    Status st = GzipFile(b.path, gz);
    if (!st) std::fprintf(stderr, "compress log backup: %s\n", st.error().message().c_str());
  }
}

}  // namespace base
