// A size-rotating log file.
//
// Lines are appended to the live file. A write that would take the live file past `max_size` first renames it to
// "<name>-<UTC time>.<ext>" (time as 2006-01-02T15-04-05.000), starts a new live file, compresses rotated files
// with gzip and prunes them by age and by count. Safe to call from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "base/log.h"

namespace base {

struct RotatingFileOptions {
  std::string filename;
  std::int64_t max_size = 100LL * 1024 * 1024;
  int max_age_days = 28;
  int max_backups = 20;
  bool compress = true;
  // The clock; tests replace it.
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

class RotatingFile : public log::Sink {
 public:
  explicit RotatingFile(RotatingFileOptions options);
  ~RotatingFile() override;

  // Fails with "write length %d exceeds maximum file size %d" when `line` alone is larger than the maximum.
  Status Write(std::string_view line) override;
  void Flush() override {}
  Status Close();

  // "log.log" rotated at `t` -> "log-2024-05-01T10-20-30.000.log".
  static std::string BackupName(const std::string& filename, std::chrono::system_clock::time_point t);

 private:
  Status OpenExistingOrNew(std::size_t write_len);
  Status OpenNew();
  Status Rotate();
  void Mill();

  RotatingFileOptions options_;
  std::mutex mu_;
  int fd_ = -1;
  std::int64_t size_ = 0;
};

}  // namespace base
