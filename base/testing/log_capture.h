// A log sink that keeps every line in memory, for tests that read back what their code logged. Lines may be
// written from any thread; the accessors copy under the lock, so a test can poll them while the code runs.
//
//   auto log = std::make_shared<base::testing::LogCapture>();
//   base::log::SetOutput(log);
//   ...
//   EXPECT_EQ(log->Messages(), (std::vector<std::string>{"starting application..."}));
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/log.h"

namespace base::testing {

class LogCapture : public ::base::log::Sink {
 public:
  ::base::Status Write(std::string_view line) override {
    std::lock_guard lock(mu_);
    lines_.emplace_back(line);
    return ::base::Ok();
  }

  // The lines as written, each with its "\n".
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }

  // The lines parsed as log entries (one JSON object per line); a line that is not JSON fails the test.
  std::vector<Json> Entries() const { return Parse(Lines()); }

  // The "message" of each entry.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const Json& entry : Entries())
      out.push_back(entry.value("message", ""));
    return out;
  }

  // How many lines contain `part`.
  int Count(std::string_view part) const {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const std::string& line : lines_)
      n += line.find(part) != std::string::npos;
    return n;
  }

  // The entries written since the last call, forgetting them.
  std::vector<Json> TakeEntries() {
    std::vector<std::string> taken;
    {
      std::lock_guard lock(mu_);
      taken.swap(lines_);
    }
    return Parse(taken);
  }

 private:
  static std::vector<Json> Parse(const std::vector<std::string>& lines) {
    std::vector<Json> out;
    for (const std::string& line : lines)
      out.push_back(JsonParse(line).value());
    return out;
  }

  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace base::testing
