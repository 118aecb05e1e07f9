// Test helpers: a raw client connection that can misbehave (send part of a request, stall, trickle bytes), and a
// bounded wait for work that may never return.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace base::httpserver::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

class Peer {
 public:
  explicit Peer(const tcp::endpoint& to) : Peer(std::make_shared<asio::io_context>(), to) {}
  // Peers that share `io` can be watched together (CountEnded).
  Peer(std::shared_ptr<asio::io_context> io, const tcp::endpoint& to) : io_(std::move(io)), socket_(*io_) {
    error_code ec;
    socket_.connect(to, ec);
    if (ec)
      ADD_FAILURE() << "connect: " << ec.message();
  }

  void Send(std::string_view data) {
    error_code ignored;
    asio::write(socket_, asio::buffer(data.data(), data.size()), ignored);
  }

  // What arrives first, or "" when nothing does within `bound`.
  std::string ReadSome(std::chrono::milliseconds bound) { return Read(bound, /*to_end=*/false); }
  // Everything until the server ends the connection, or what came within `bound`.
  std::string ReadAll(std::chrono::milliseconds bound) { return Read(bound, /*to_end=*/true); }

  // True when the server ends the connection within `bound`. Meanwhile `trickle` is sent one byte at a time, a few
  // milliseconds apart, as a slow or hostile client would.
  bool WaitForEnd(std::chrono::milliseconds bound, std::string_view trickle = {}) {
    asio::steady_timer tick(*io_);
    std::size_t next = 0;
    std::function<void()> send = [&] {
      if (ended_ || next >= trickle.size())
        return;
      tick.expires_after(std::chrono::milliseconds(10));
      tick.async_wait([&](error_code ec) {
        if (ec || ended_)
          return;
        asio::async_write(socket_, asio::buffer(trickle.data() + next++, 1), [&](error_code wec, std::size_t) {
          if (!wec)
            send();
        });
      });
    };
    Watch([&] { tick.cancel(); });
    send();
    Run(bound);
    tick.cancel();
    Cancel();
    Drain();
    return ended_;
  }

  bool ended() const { return ended_; }

  // Reads and drops input until the server ends the connection; then `on_end` runs (on the io thread).
  void Watch(std::function<void()> on_end) {
    socket_.async_read_some(asio::buffer(scratch_), [this, on_end](error_code ec, std::size_t) {
      if (ec == asio::error::operation_aborted)
        return;
      if (ec) {
        ended_ = true;
        on_end();
        return;
      }
      Watch(on_end);
    });
  }

  // Ends this peer's pending operations; Drain then runs the handlers of every cancelled operation on the io.
  void Cancel() {
    error_code ignored;
    socket_.cancel(ignored);
  }
  void Drain() {
    io_->restart();
    io_->run();
  }
  void Run(std::chrono::milliseconds bound) {
    io_->restart();
    io_->run_for(bound);
  }

 private:
  std::string Read(std::chrono::milliseconds bound, bool to_end) {
    std::string got;
    std::function<void()> read = [&] {
      socket_.async_read_some(asio::buffer(scratch_), [&](error_code ec, std::size_t n) {
        got.append(scratch_.data(), n);
        if (ec) {
          ended_ = ec != asio::error::operation_aborted;
          return;
        }
        if (to_end)
          read();
      });
    };
    read();
    Run(bound);
    Cancel();
    Drain();
    return got;
  }

  std::shared_ptr<asio::io_context> io_;
  tcp::socket socket_;
  std::array<char, 4096> scratch_{};
  bool ended_ = false;
};

// Waits until at least `want` of the peers (which share one io) have been ended by the server, or `bound` passes;
// returns how many have.
inline int CountEnded(std::vector<std::unique_ptr<Peer>>& peers, int want, std::chrono::milliseconds bound) {
  int ended = 0;
  for (auto& peer : peers)
    peer->Watch([&] { ++ended; });
  const auto until = std::chrono::steady_clock::now() + bound;
  while (ended < want && std::chrono::steady_clock::now() < until)
    peers.front()->Run(std::chrono::milliseconds(20));
  for (auto& peer : peers)
    peer->Cancel();
  peers.front()->Drain();
  return ended;
}

// Runs `fn` on a thread of its own and waits up to `bound` for its result; an empty optional when it did not
// return in time (the thread is then left behind, so a hanging call fails the test instead of hanging it).
template <typename Fn>
auto Within(std::chrono::milliseconds bound, Fn fn) -> std::optional<decltype(fn())> {
  auto done = std::make_shared<std::promise<decltype(fn())>>();
  auto result = done->get_future();
  std::thread([done, fn = std::move(fn)]() mutable { done->set_value(fn()); }).detach();
  if (result.wait_for(bound) != std::future_status::ready)
    return std::nullopt;
  return result.get();
}

// Whether ::1 can be bound here (machines without IPv6 have no such address).
inline bool HasIpv6Loopback() {
  asio::io_context io;
  tcp::acceptor probe(io);
  error_code ec;
  probe.open(tcp::v6(), ec);
  if (!ec)
    probe.bind({asio::ip::address_v6::loopback(), 0}, ec);
  return !ec;
}

}  // namespace base::httpserver::testing
