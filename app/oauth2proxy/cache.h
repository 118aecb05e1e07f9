// An in-memory map whose entries expire after a lifetime.
//
// An expired entry is never returned; a janitor thread removes expired entries at a fixed interval and stops when
// the cache is destroyed. Safe for concurrent use.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace velmo::oauth2proxy {

template <typename V>
class ExpiringCache {
 public:
  using Clock = std::chrono::steady_clock;

  ExpiringCache(Clock::duration default_ttl, Clock::duration cleanup_interval) : default_ttl_(default_ttl) {
    if (cleanup_interval > Clock::duration::zero()) {
      janitor_ = std::jthread([this, cleanup_interval](std::stop_token stop) {
        std::unique_lock lock(mu_);
        while (!stop.stop_requested()) {
          if (cv_.wait_for(lock, stop, cleanup_interval, [] { return false; }))
            break;
          DeleteExpiredLocked();
        }
      });
    }
  }
  ~ExpiringCache() {
    if (janitor_.joinable()) {
      janitor_.request_stop();
      janitor_.join();
    }
  }
  ExpiringCache(const ExpiringCache&) = delete;
  ExpiringCache& operator=(const ExpiringCache&) = delete;

  // Stores `value` under `key` with the default lifetime.
  void Set(const std::string& key, V value) {
    std::lock_guard lock(mu_);
    items_[key] = Item{std::move(value), Clock::now() + default_ttl_};
  }

  std::optional<V> Get(const std::string& key) const {
    std::lock_guard lock(mu_);
    auto it = items_.find(key);
    if (it == items_.end() || Clock::now() >= it->second.expires)
      return std::nullopt;
    return it->second.value;
  }

  void DeleteExpired() {
    std::lock_guard lock(mu_);
    DeleteExpiredLocked();
  }

  // Entries held, expired or not.
  size_t ItemCount() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

 private:
  struct Item {
    V value;
    Clock::time_point expires;
  };
  void DeleteExpiredLocked() {
    auto now = Clock::now();
    std::erase_if(items_, [&](const auto& kv) { return now >= kv.second.expires; });
  }

  const Clock::duration default_ttl_;
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::map<std::string, Item> items_;  // guarded by mu_
  std::jthread janitor_;               // last, so it stops before the members it uses go
};

}  // namespace velmo::oauth2proxy
