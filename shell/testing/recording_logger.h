// Test helper: a shell-logger output that keeps every text with its level ("error:text"). Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "shell/logger/logger.h"

namespace frelo::testing {

// Turns each log call into one prefixed line in a mutex-guarded list, which a test copies out,
// searches or empties between steps.
class RecordingLogger : public logger::Logger {
 public:
  void Print(const std::string& m) override { Add("print:" + m); }
  void Trace(const std::string& m) override { Add("trace:" + m); }
  void Debug(const std::string& m) override { Add("debug:" + m); }
  void Info(const std::string& m) override { Add("info:" + m); }
  void Warning(const std::string& m) override { Add("warning:" + m); }
  void Error(const std::string& m) override { Add("error:" + m); }
  // Only records like the other levels; it returns to the caller and does not end the process.
  void Fatal(const std::string& m) override { Add("fatal:" + m); }

  std::vector<std::string> Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // Compares whole lines: after Error("disk full"), "error:disk full" is found but "disk full" is
  // not.
  bool Has(const std::string& line) const {
    std::lock_guard lock(mu_);
    for (const auto& l : lines_) {
      if (l == line)
        return true;
    }
    return false;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
  }

 private:
  void Add(std::string line) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
  }
  // Mutable so that the const readers can lock it.
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace frelo::testing
