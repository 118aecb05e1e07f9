#include "base/rotating_file.h"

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
  std::filesystem::path p = PathFromUtf8(filename);
  std::string dir = PathToUtf8(p.parent_path());
  std::string base = PathToUtf8(p.filename());
  std::string ext = PathToUtf8(p.extension());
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
  if (!time || rest.size() != 4 || rest[0] != '.')
    return false;
  int millis = 0;
  for (int i = 1; i < 4; ++i) {
    if (rest[i] < '0' || rest[i] > '9')
      return false;
    millis = millis * 10 + (rest[i] - '0');
  }
  *out = std::chrono::system_clock::time_point(FromUtcTime(*time)) + std::chrono::milliseconds(millis);
  return true;
}

}  // namespace

RotatingFile::RotatingFile(RotatingFileOptions options) : options_(std::move(options)) {}

RotatingFile::~RotatingFile() {
  (void)Close();  // best-effort
}

void RotatingFile::ScheduleMill() {
  MutexLock lock(mill_mu_);
  mill_pending_ = true;
  if (!mill_thread_.joinable() && !mill_stop_) {
    mill_thread_ = std::thread([this] { MillLoop(); });
  }
  mill_cv_.NotifyAll();
}

void RotatingFile::MillLoop() {
  MutexLock lock(mill_mu_);
  for (;;) {
    mill_cv_.Wait(mill_mu_, [this]() REQUIRES(mill_mu_) { return mill_pending_ || mill_stop_; });
    if (!mill_pending_)
      return;  // stopping, with nothing left to do
    mill_pending_ = false;
    mill_busy_ = true;
    lock.Unlock();
    Mill();
    lock.Lock();
    mill_busy_ = false;
    mill_cv_.NotifyAll();
  }
}

void RotatingFile::WaitForBackups() {
  MutexLock lock(mill_mu_);
  mill_cv_.Wait(mill_mu_, [this]() REQUIRES(mill_mu_) { return !mill_pending_ && !mill_busy_; });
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
  return PathToUtf8(PathFromUtf8(parts.dir) / PathFromUtf8(name));
}

Status RotatingFile::Close() {
  {
    MutexLock lock(mu_);
    CloseFile();
  }
  std::thread worker;
  {
    MutexLock lock(mill_mu_);
    mill_stop_ = true;
    worker = std::move(mill_thread_);
    mill_cv_.NotifyAll();
  }
  if (worker.joinable())
    worker.join();  // it finishes what was asked of it first
  MutexLock lock(mill_mu_);
  mill_stop_ = false;
  // A write that rotated while the task was stopping left its request behind.
  if (mill_pending_)
    mill_thread_ = std::thread([this] { MillLoop(); });
  return Ok();
}

Status RotatingFile::Write(std::string_view line) {
  MutexLock lock(mu_);
  auto len = static_cast<std::int64_t>(line.size());
  if (len > options_.max_size) {
    return Fail("write length " + std::to_string(len) + " exceeds maximum file size " +
                std::to_string(options_.max_size));
  }
  if (fd_ < 0)
    TRY(OpenExistingOrNew(line.size()));
  if (size_ + len > options_.max_size)
    TRY(Rotate());
  return WriteToFile(line);
}

Status RotatingFile::OpenNew() {
  TRY(MakeDirs(Split(options_.filename).dir, Permissions::kShared));
  return OpenNewFile();
}

Status RotatingFile::Rotate() {
  CloseFile();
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
  for (const auto& entry : std::filesystem::directory_iterator(PathFromUtf8(parts.dir), ec)) {
    if (!entry.is_regular_file(ec))
      continue;
    std::string name = PathToUtf8(entry.path().filename());
    std::chrono::system_clock::time_point t;
    if (ParseBackupTime(name, parts, &t)) {
      backups.push_back({PathToUtf8(entry.path()), t, name.ends_with(".gz")});
    } else if (name.ends_with(".gz.tmp") && ParseBackupTime(name.substr(0, name.size() - 7), parts, &t)) {
      partial.push_back(PathToUtf8(entry.path()));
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
      if (!known)
        seen.push_back(key);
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
  for (const auto& b : remove)
    (void)RemoveFileIfExists(b.path);  // best effort: the next pass tries again
  // A partial copy whose backup is gone (pruned, or compressed after all) is of no use; one whose backup is still
  // there is overwritten when that backup is compressed below.
  for (const auto& p : partial) {
    if (!std::filesystem::exists(PathFromUtf8(p.substr(0, p.size() - 7)), ec))
      (void)RemoveFileIfExists(p);  // best effort: the next pass tries again
  }
  if (!options_.compress)
    return;
  for (const auto& b : keep) {
    if (b.compressed)
      continue;
    std::string gz = b.path + ".gz";
    if (std::filesystem::exists(PathFromUtf8(gz), ec)) {
      // A ".gz" only ever appears complete, so this backup was compressed and the process ended before the
      // plain copy was removed.
      (void)RemoveFileIfExists(b.path);  // best effort: the next pass tries again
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
