#include "app/testing/client_process.h"

#include <csignal>
#include <filesystem>
#include <fstream>

namespace velmo::testing {

namespace fs = std::filesystem;

ClientInstall::ClientInstall(const std::string& built_program) {
  fs::path from(built_program);
  program_ = (fs::path(folder_.path()) / from.filename()).string();
  fs::copy_file(from, program_);
  fs::copy_file(from.parent_path() / "libvelmonet.so", fs::path(folder_.path()) / "libvelmonet.so");
}

std::vector<base::Json> ReadClientLog(const std::string& config_home) {
  std::vector<base::Json> entries;
  std::ifstream log(config_home + "/velmoapp/log.log");
  for (std::string line; std::getline(log, line);) {
    auto j = base::JsonParse(line);
    if (j && j->is_object())
      entries.push_back(std::move(*j));
  }
  return entries;
}

const base::Json* FindLogEntry(const std::vector<base::Json>& entries, const std::string& message) {
  for (const auto& e : entries) {
    if (e.value("message", "") == message)
      return &e;
  }
  return nullptr;
}

ClientProcess::ClientProcess(const std::string& program,
                             const std::vector<std::string>& args,
                             const std::string& config_home,
                             const std::map<std::string, std::string>& env)
    : config_home_(config_home) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::map<std::string, std::string> all = env;
  all["XDG_CONFIG_HOME"] = config_home;
  // The single-instance lock lives in the runtime folder: one per configuration folder keeps tests that run at the
  // same time from handing over to each other.
  const std::string runtime = config_home + "/runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  if (!all.contains("XDG_RUNTIME_DIR"))
    all["XDG_RUNTIME_DIR"] = runtime;
  child_ = std::make_unique<base::testing::ChildProcess>(argv, all);
}

void ClientProcess::Drain(std::chrono::milliseconds wait) {
  std::string line;
  while (child_->ReadLine(&line, wait)) {
    output_ += line + "\n";
    wait = std::chrono::milliseconds(0);
  }
}

bool ClientProcess::WaitForLog(const std::string& message, std::chrono::milliseconds timeout) {
  return WaitFor([&] { return FindLogEntry(Log(), message) != nullptr; }, timeout);
}

bool ClientProcess::WaitForLogCount(const std::string& message, std::size_t count, std::chrono::milliseconds timeout) {
  return WaitFor(
      [&] {
        std::size_t n = 0;
        for (const auto& e : Log())
          n += e.value("message", "") == message;
        return n >= count;
      },
      timeout);
}

bool ClientProcess::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done())
      return true;
    if (Ended() || std::chrono::steady_clock::now() >= deadline)
      return false;
    // Reading the output keeps the program from blocking on a full pipe; it also paces the polling.
    Drain(std::chrono::milliseconds(50));
  }
}

bool ClientProcess::Ended() {
  if (exit_status_)
    return true;
  int status = child_->Wait(std::chrono::milliseconds(0));
  // -1 is also the answer for a program still running; once reaped, its process is gone.
  if (status != -1 || !child_->Exists())
    exit_status_ = status;
  return exit_status_.has_value();
}

bool ClientProcess::HasWebProcess() const {
  return base::testing::FindChildProcess(child_->pid(), "WebKitWebProces") != 0;
}

int ClientProcess::Stop(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The program handles SIGTERM once its shell runs, which it does before the web view starts its web process.
  while (!Ended() && !HasWebProcess() && std::chrono::steady_clock::now() < deadline)
    Drain(std::chrono::milliseconds(20));
  if (!Ended())
    child_->Signal(SIGTERM);
  while (!Ended() && std::chrono::steady_clock::now() < deadline)
    Drain(std::chrono::milliseconds(20));
  return exit_status_.value_or(-1);
}

}  // namespace velmo::testing
