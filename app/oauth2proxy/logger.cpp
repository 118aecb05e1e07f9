/*
 * Turns a leveled message into one console or JSON line, hands it to the sink, and then ends the
 * process for the severest levels. The public methods in the header lead to Write, which filters
 * by level, has FormatLine build the text and acts on the severity. Development mode changes the
 * look of a line and also makes a dpanic entry fatal.
 */
#include "app/oauth2proxy/logger.h"

#include <chrono>
#include <cstdlib>

#include "base/files.h"
#include "base/json.h"
#include "base/mutex.h"
#include "base/task.h"
#include "base/time.h"

namespace velmo::oauth2proxy {
namespace {

// Positions must match the Severity values, because ParseLevel and FormatLine convert by index:
// "warn" is at 2, which is kWarn.
constexpr std::string_view kLevelNames[] = {"debug", "info", "warn", "error", "dpanic", "panic", "fatal"};

class StdoutSink : public base::log::Sink {
 public:
  base::Status Write(std::string_view line) override {
    base::MutexLock lock(mu_);
    return base::WriteStandardOutput(line);
  }

 private:
  base::Mutex mu_;  // keeps concurrent lines whole
};

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return out;
}

// "2024-05-01T10:20:30.123+0200" in local time.
std::string Iso8601Millis(std::chrono::system_clock::time_point t) {
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  base::CivilTime c = base::ToLocalTime(t);
  std::string zone = "Z";
  if (c.utc_offset != 0) {
    int off = c.utc_offset < 0 ? -c.utc_offset : c.utc_offset;
    // The sign is split off first so that division works on a positive number: -12600 seconds
    // gives 12600 / 3600 = 3 and 210 % 60 = 30, so "-0330".
    zone = fmt::format("{}{:02d}{:02d}", c.utc_offset < 0 ? '-' : '+', off / 3600, off / 60 % 60);
  }
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03}{}", c.year, c.month, c.day, c.hour, c.minute,
                     c.second, millis, zone);
}

// The last folder and the file name of `path`: "oauth2proxy/oauth2proxy.cpp".
std::string ShortCaller(const std::source_location& loc) {
  std::string_view path = loc.file_name();
  size_t last = path.rfind('/');
  // The test for 0 keeps last - 1 from wrapping round. For "app/oauth2proxy/logger.cpp" last is 15
  // and before is 3, which leaves "oauth2proxy/logger.cpp"; a path with one inner slash stays
  // whole.
  if (last != std::string_view::npos && last > 0) {
    size_t before = path.rfind('/', last - 1);
    path = path.substr(before == std::string_view::npos ? 0 : before + 1);
  }
  return fmt::format("{}:{}", path, loc.line());
}

}  // namespace

Severity ParseLevel(std::string_view name) {
  for (size_t i = 0; i < std::size(kLevelNames); ++i) {
    if (kLevelNames[i] == name)
      return static_cast<Severity>(i);
  }
  return Severity::kDebug;
}

// The later initialisers read cfg_, not the parameter, which has been moved from by then; cfg_
// must therefore stay declared first.
ApiLogger::ApiLogger(LoggerConfig cfg)
    : cfg_(std::move(cfg)),
      sugarLogger_(cfg_.FileWriter ? cfg_.FileWriter : std::make_shared<StdoutSink>()),
      min_(ParseLevel(cfg_.Level)) {}

std::string ApiLogger::FormatLine(Severity s, std::string_view msg, const std::source_location& loc) const {
  auto now = std::chrono::system_clock::now();
  std::string_view level = kLevelNames[static_cast<int>(s)];
  std::string level_text = cfg_.Development ? UpperCase(level) : std::string(level);
  std::string caller = cfg_.Development ? ShortCaller(loc) : fmt::format("{}:{}", loc.file_name(), loc.line());
  std::string time_text;
  if (cfg_.Development) {
    time_text = Iso8601Millis(now);
  } else {
    double secs = std::chrono::duration<double>(now.time_since_epoch()).count();
    time_text = base::FormatFloat64(secs);
  }
  if (cfg_.Encoding == "console") {
    return fmt::format("{}\t{}\t{}\t{}\n", time_text, level_text, caller, msg);
  }
  base::Json line = base::Json::object();
  line["level"] = level_text;
  if (cfg_.Development) {
    line["ts"] = time_text;
  } else {
    line["ts"] = base::JsonFloat64(std::chrono::duration<double>(now.time_since_epoch()).count());
  }
  line["caller"] = caller;
  line["msg"] = std::string(msg);
  // The replace handler puts a substitute character in place of invalid UTF-8, where the default
  // would throw out of a logging call.
  return line.dump(-1, ' ', false, base::Json::error_handler_t::replace) + "\n";
}

void ApiLogger::Write(Severity s, std::string_view msg, const std::source_location& loc) {
  // The level decides only whether a line is written. The switch below runs regardless, so Panic
  // under level "fatal" prints nothing yet still aborts.
  if (Enabled(s))
    (void)sugarLogger_->Write(FormatLine(s, msg, loc));  // best-effort
  switch (s) {
    case Severity::kDPanic:
      if (!cfg_.Development)
        break;
      [[fallthrough]];
    case Severity::kPanic:
      // Flush first, because abort runs no destructors that could do it later.
      Sync();
      std::abort();
    case Severity::kFatal:
      Sync();
      base::Exit(1);
    default:
      break;
  }
}

void ApiLogger::Sync() {
  sugarLogger_->Flush();
}

std::shared_ptr<ApiLogger> InitLogger(LoggerConfig cfg) {
  return std::make_shared<ApiLogger>(std::move(cfg));
}

std::shared_ptr<ApiLogger> NewLogger(LoggerConfig cfg) {
  static std::once_flag once;
  static std::shared_ptr<ApiLogger>* logger = nullptr;
  // Only the first call runs this and consumes its cfg. The pointer is never deleted, so the
  // logger stays usable for threads still running at exit.
  std::call_once(once, [&] { logger = new std::shared_ptr<ApiLogger>(InitLogger(std::move(cfg))); });
  return *logger;
}

LoggerConfig DefaultLoggerConfig() {
  LoggerConfig cfg;
  cfg.Encoding = "console";
  cfg.Level = "info";
  cfg.Development = true;
  return cfg;
}

}  // namespace velmo::oauth2proxy
