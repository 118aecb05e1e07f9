// An in-memory map whose entries expire after a lifetime.
//
// An expired entry is never returned; a janitor thread removes expired entries at a fixed interval and stops when
// the cache is destroyed. Safe for concurrent use.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "base/mutex.h"

namespace velmo::oauth2proxy {

template <typename V>
class ExpiringCache {
 public:
  using Clock = std::chrono::steady_clock;

  ExpiringCache(Clock::duration default_ttl, Clock::duration cleanup_interval) : default_ttl_(default_ttl) {
    if (cleanup_interval > Clock::duration::zero()) {
      janitor_ = std::jthread([this, cleanup_interval] {
        base::MutexLock lock(mu_);
        while (!stopping_) {
          if (cv_.WaitFor(mu_, cleanup_interval, [this]() REQUIRES(mu_) { return stopping_; }))
            break;
          DeleteExpiredLocked();
        }
      });
    }
  }
  ~ExpiringCache() {
    if (janitor_.joinable()) {
      {
        base::MutexLock lock(mu_);
        stopping_ = true;
      }
      cv_.NotifyAll();
      janitor_.join();
    }
  }
  ExpiringCache(const ExpiringCache&) = delete;
  ExpiringCache& operator=(const ExpiringCache&) = delete;

  // Stores `value` under `key` with the default lifetime.
  void Set(const std::string& key, V value) {
    base::MutexLock lock(mu_);
    items_[key] = Item{std::move(value), Clock::now() + default_ttl_};
  }

  std::optional<V> Get(const std::string& key) const {
    base::MutexLock lock(mu_);
    auto it = items_.find(key);
    if (it == items_.end() || Clock::now() >= it->second.expires)
      return std::nullopt;
    return it->second.value;
  }

  void DeleteExpired() {
    base::MutexLock lock(mu_);
    DeleteExpiredLocked();
  }

  // Entries held, expired or not.
  size_t ItemCount() const {
    base::MutexLock lock(mu_);
    return items_.size();
  }

 private:
  struct Item {
    V value;
    Clock::time_point expires;
  };
  void DeleteExpiredLocked() REQUIRES(mu_) {
    auto now = Clock::now();
    std::erase_if(items_, [&](const auto& kv) { return now >= kv.second.expires; });
  }

  const Clock::duration default_ttl_;
  mutable base::Mutex mu_;
  base::CondVar cv_;
  std::map<std::string, Item> items_ GUARDED_BY(mu_);
  bool stopping_ GUARDED_BY(mu_) = false;  // the janitor is asked to end
  std::jthread janitor_;                   // last, so it stops before the members it uses go
};

}  // namespace velmo::oauth2proxy
