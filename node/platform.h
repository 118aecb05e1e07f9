// What differs between the platforms in the node library: how a heartbeat reaches the network (libcurl, or WinHTTP
// on Windows) and what keeps the library's code in place while a node thread runs it.
//
// The library stands in for a closed one and is shipped on its own, so it uses nothing of the program's base
// library: only the C++ standard library and the platform's own network library.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>

namespace velmonet {

// A heartbeat that takes longer than this (or than its connection allows) is a failed one.
inline constexpr std::chrono::milliseconds kRequestTimeout{10000};
inline constexpr std::chrono::milliseconds kConnectTimeout{5000};

// Sends one node's heartbeats, one at a time, from the node's thread.
class HeartbeatSender {
 public:
  virtual ~HeartbeatSender() = default;

  // POSTs an empty body to `url` with "Authorization: Bearer <token>"; true only for a 200 answer that came whole
  // within `timeout` (and the connection within `kConnectTimeout`). Returns false at once, or soon after, once
  // `Cancel` has been called.
  virtual bool Post(const std::string& url, const std::string& token, std::chrono::milliseconds timeout) = 0;
  // Ends the heartbeat under way, and every later one, without waiting for the network. Any thread may call it.
  virtual void Cancel() = 0;
};

// A sender of its own for a new node, or why the platform's network library could not be set up.
std::expected<std::unique_ptr<HeartbeatSender>, std::string> NewHeartbeatSender();

// Called before a node thread starts, with the node lock held: where unloading the library could not wait for the
// thread to end, the library is kept loaded until the process ends.
void KeepLoadedWhileNodesRun();

// Ends the current node and waits for its thread, unless another thread is inside Start or Stop. The platform file
// calls it where the library is unloaded while the node's thread still runs.
void StopAtUnload();

}  // namespace velmonet
