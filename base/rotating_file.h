// A size-rotating log file.
//
// Lines are appended to the live file. A write that would take the live file past `max_size` first renames it to
// "<name>-<UTC time>.<ext>" (time as 2006-01-02T15-04-05.000) and starts a new live file; that is all a write waits
// for. Rotated files are then pruned by age and by count and compressed with gzip on a background task of the
// writer's own, so that every thread that logs does not stall while a full backup is compressed. A backup is
// compressed into "<backup>.gz.tmp", renamed to "<backup>.gz" once complete and only then removed, so a process that
// ends meanwhile loses nothing: the next writer on the same file compresses it again. Safe to call from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "base/log.h"
#include "base/mutex.h"

namespace base {

struct RotatingFileOptions {
  std::string filename;
  std::int64_t max_size = 100LL * 1024 * 1024;
  int max_age_days = 28;
  int max_backups = 20;
  bool compress = true;
  // The clock; tests replace it.
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  // Called on the background task just before a backup is compressed; tests hold it there to see that writing
  // goes on meanwhile.
  std::function<void(const std::string& backup)> before_compress;
};

class RotatingFile : public log::Sink {
 public:
  explicit RotatingFile(RotatingFileOptions options);
  ~RotatingFile() override;

  // Fails with "write length %d exceeds maximum file size %d" when `line` alone is larger than the maximum.
  Status Write(std::string_view line) override;
  void Flush() override {}
  // Closes the live file, lets the background task finish the pruning and compression asked of it so far, and
  // stops it. A later write opens the file again.
  Status Close();
  // Waits until the background task has finished the pruning and compression asked of it so far.
  void WaitForBackups();

  // "log.log" rotated at `t` -> "log-2024-05-01T10-20-30.000.log".
  static std::string BackupName(const std::string& filename, std::chrono::system_clock::time_point t);

 private:
  Status OpenExistingOrNew(std::size_t write_len) REQUIRES(mu_);
  Status OpenNew() REQUIRES(mu_);
  Status Rotate() REQUIRES(mu_);
  // The platform's side (rotating_file_posix.cpp): the live file's descriptor and the compression of a backup.
  // OpenExistingOrNew appends to the file when `write_len` more bytes still fit; OpenNewFile moves an existing file
  // aside to its backup name and opens a fresh one with the same permissions; WriteToFile writes all of `line`.
  Status OpenNewFile() REQUIRES(mu_);
  Status WriteToFile(std::string_view line) REQUIRES(mu_);
  void CloseFile() REQUIRES(mu_);
  static Status GzipFile(const std::string& src, const std::string& dst);
  // Asks the background task for a pass of pruning and compression (starting the task when needed).
  void ScheduleMill() EXCLUDES(mill_mu_);
  void MillLoop() EXCLUDES(mill_mu_);
  void Mill();

  const RotatingFileOptions options_;
  Mutex mu_;  // guards the live file: fd_ and size_
  int fd_ GUARDED_BY(mu_) = -1;
  std::int64_t size_ GUARDED_BY(mu_) = 0;

  Mutex mill_mu_;  // guards the background task's state below
  CondVar mill_cv_;
  bool mill_pending_ GUARDED_BY(mill_mu_) = false;
  bool mill_busy_ GUARDED_BY(mill_mu_) = false;
  bool mill_stop_ GUARDED_BY(mill_mu_) = false;
  std::thread mill_thread_ GUARDED_BY(mill_mu_);
};

}  // namespace base
