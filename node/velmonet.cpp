// The node: one background thread that tells the network, with a heartbeat every few seconds, that this machine's
// node is up for the user who owns the token. The network credits uptime and earnings while heartbeats arrive.
//
// State: at most one `Node` exists, owned by `g_node` and replaced only under `NodeMutex()`. `g_running` mirrors
// whether that node still works, so `IsRunning` never waits for a lock that `Start` or `Stop` may hold for a while.
// A node that fails `kMaxFailures` heartbeats in a row ends its thread by itself; the next `Start` or `Stop` joins
// it.
//
// The heartbeat address is the build's node URL; the environment variable VELMONET_URL replaces it,
// VELMONET_HEARTBEAT_MS the interval and VELMONET_TIMEOUT_MS a heartbeat's time limit, so that a test can point a
// node at a server of its own. How a heartbeat travels is the platform file's (node/platform.h).
#include "node/velmonet.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "node/platform.h"
#include "velmo/build_settings.h"

namespace {

using velmonet::HeartbeatSender;

constexpr int kMaxFailures = 3;
constexpr std::chrono::milliseconds kDefaultInterval{5000};

// An error text for the caller, who releases it with free().
char* ErrorText(std::string_view text) {
  char* p = static_cast<char*>(std::malloc(text.size() + 1));
  if (p == nullptr) {
    // Returning null would report success.
    std::fputs("velmonet: out of memory\n", stderr);
    std::abort();
  }
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return p;
}

struct Settings {
  std::string heartbeat_url;
  std::chrono::milliseconds interval = kDefaultInterval;
  std::chrono::milliseconds timeout = velmonet::kRequestTimeout;
};

// A positive number of milliseconds from the environment variable `name`, if it holds one.
std::optional<std::chrono::milliseconds> MillisFromEnv(const char* name) {
  const char* ms = std::getenv(name);
  if (ms == nullptr)
    return std::nullopt;
  char* end = nullptr;
  long value = std::strtol(ms, &end, 10);
  if (end == ms || *end != '\0' || value <= 0)
    return std::nullopt;
  return std::chrono::milliseconds(value);
}

Settings ReadSettings() {
  Settings s;
  std::string base = velmo::build::kNodeUrl;
  if (const char* url = std::getenv("VELMONET_URL"); url != nullptr && *url != '\0')
    base = url;
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  s.heartbeat_url = base + "/heartbeat";
  s.interval = MillisFromEnv("VELMONET_HEARTBEAT_MS").value_or(s.interval);
  s.timeout = MillisFromEnv("VELMONET_TIMEOUT_MS").value_or(s.timeout);
  return s;
}

std::atomic<int32_t> g_running{0};

class Node {
 public:
  Node(Settings settings, std::unique_ptr<HeartbeatSender> sender, std::string token)
      : settings_(std::move(settings)), sender_(std::move(sender)), token_(std::move(token)) {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  void Launch() {
    thread_ = std::thread([this] { Run(); });
  }

  // Makes a working node use `token` from its next heartbeat on. False when the node has already given up.
  bool AdoptToken(const std::string& token) {
    std::lock_guard lock(mu_);
    if (ending_)
      return false;
    if (token_ != token) {
      token_ = token;
      failures_ = 0;
    }
    return true;
  }

  // Ends the thread and waits for it. A heartbeat in flight is abandoned.
  void StopAndJoin() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    sender_->Cancel();
    if (thread_.joinable())
      thread_.join();
  }

 private:
  void Run() {
    for (;;) {
      std::string token;
      {
        std::lock_guard lock(mu_);
        if (stop_)
          return;
        token = token_;
      }
      const bool ok = sender_->Post(settings_.heartbeat_url, token, settings_.timeout);
      std::unique_lock lock(mu_);
      if (stop_)
        return;
      if (token_ == token)
        failures_ = ok ? 0 : failures_ + 1;
      if (failures_ >= kMaxFailures) {
        ending_ = true;
        g_running.store(0);
        return;
      }
      cv_.wait_for(lock, settings_.interval, [this] { return stop_; });
    }
  }

  const Settings settings_;
  const std::unique_ptr<HeartbeatSender> sender_;
  std::thread thread_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::string token_;    // guarded by mu_
  int failures_ = 0;     // guarded by mu_; failed heartbeats in a row
  bool stop_ = false;    // guarded by mu_
  bool ending_ = false;  // guarded by mu_; the node gave up by itself
};

std::mutex& NodeMutex() {
  static auto* mu = new std::mutex;
  return *mu;
}
Node* g_node = nullptr;  // guarded by NodeMutex(); never destroyed by static destructors

// Joins and destroys the current node. Requires NodeMutex().
void DestroyNode() {
  if (g_node == nullptr)
    return;
  g_node->StopAndJoin();
  delete g_node;
  g_node = nullptr;
  g_running.store(0);
}

// Tokens go into a header line; control characters there would split it.
bool HasControlCharacters(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f)
      return true;
  }
  return false;
}

}  // namespace

// The thread must not outlive the code it runs. A lock held elsewhere means another thread is inside Start or Stop;
// it is left alone rather than risk waiting forever.
void velmonet::StopAtUnload() {
  std::unique_lock lock(NodeMutex(), std::try_to_lock);
  if (lock.owns_lock())
    DestroyNode();
}

extern "C" {

char* Start(const char* token) {
  if (token == nullptr || *token == '\0')
    return ErrorText("velmonet: start: the access token is empty");
  const std::string copy(token);
  if (HasControlCharacters(copy))
    return ErrorText("velmonet: start: the access token holds control characters");

  std::lock_guard lock(NodeMutex());
  if (g_node != nullptr) {
    if (g_node->AdoptToken(copy))
      return nullptr;
    DestroyNode();  // it stopped by itself; a fresh one takes its place
  }
  auto sender = velmonet::NewHeartbeatSender();
  if (!sender) {
    std::string detail = sender.error().empty() ? "" : ": " + sender.error();
    return ErrorText("velmonet: start: network set-up failed" + detail);
  }
  velmonet::KeepLoadedWhileNodesRun();
  auto* node = new Node(ReadSettings(), std::move(*sender), copy);
  g_running.store(1);
  try {
    node->Launch();
  } catch (const std::system_error& e) {
    g_running.store(0);
    delete node;
    return ErrorText(std::string("velmonet: start: ") + e.what());
  }
  g_node = node;
  return nullptr;
}

uintptr_t Stop(void) {
  std::lock_guard lock(NodeMutex());
  const bool had_node = g_node != nullptr;
  DestroyNode();
  return had_node ? 1 : 0;
}

int32_t IsRunning(void) {
  return g_running.load();
}

}  // extern "C"
