/*
 * Opens a command channel to one browser page: plain HTTP requests create, list and close targets,
 * and a WebSocket then carries JSON commands out and replies and events back. The factories split
 * the address, build a `Page` and connect it on the caller's thread; after that one thread runs
 * the `io_context` and handles all traffic. `Call` posts its work to that thread, which numbers
 * the command, files its reply callback under the number and queues the text. The read loop
 * matches each answer to its callback by that number. When a read fails, the calls still waiting
 * and those made later get an error.
 */
#include "shell/host/windows/testing/devtools_page.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <map>
#include <thread>

namespace frelo::winhost::testing {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::ordered_json;

struct Address {
  std::string host;
  std::string port;
};

// Splits at the last colon and wants text on both sides: "localhost:9222" gives "localhost" and
// "9222", while ":9222" and "localhost:" fail. The port is not checked to be a number here.
base::Result<Address> SplitAddress(const std::string& address) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == address.size())
    return base::Fail("the browser's debugging address is not host:port: " + address);
  return Address{address.substr(0, colon), address.substr(colon + 1)};
}

// One HTTP request to the browser's debugging server, on a connection of its own.
base::Result<std::string> HttpRequest(const Address& address, http::verb verb, const std::string& target) {
  try {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.expires_after(std::chrono::seconds(30));
    stream.connect(tcp::resolver(ioc).resolve(address.host, address.port));
    http::request<http::empty_body> request(verb, target, 11);
    // HTTP/1.1 (the 11 above) requires a Host header, and Beast does not add one by itself.
    request.set(http::field::host, address.host + ":" + address.port);
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    // The whole response has been read by now, so an error while shutting down must not turn a
    // good answer into a failure.
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    if (response.result() != http::status::ok)
      return base::Fail(target + ": HTTP " + std::to_string(response.result_int()) + " " + response.body());
    return std::move(response.body());
  } catch (const std::exception& e) {
    return base::Fail(target + ": " + e.what());
  }
}

class Page : public DevToolsPage {
 public:
  Page(Address address, std::string target_id, EventHandler on_event, bool owns_target)
      : address_(std::move(address)),
        target_id_(std::move(target_id)),
        on_event_(std::move(on_event)),
        owns_target_(owns_target) {}

  // Closing the socket on the connection's thread makes the outstanding read fail, which runs
  // `End` and answers the waiting calls before the join returns. Dropping `work_` then lets
  // `run()` finish. Because of the join, the object must not be destroyed from inside a reply or
  // event callback.
  ~Page() override {
    asio::post(ioc_, [this] {
      beast::error_code ignored;
      beast::get_lowest_layer(ws_).socket().close(ignored);
      work_.reset();
    });
    // The thread does not exist when `Connect` failed; the posted close then never runs, and the
    // members' destructors close the socket.
    if (thread_.joinable())
      thread_.join();
    // A page made for a web view goes with it; a browser that is gone already has nothing to close.
    if (owns_target_)
      (void)HttpRequest(address_, http::verb::get, "/json/close/" + target_id_);  // best-effort
  }

  base::Status Connect(const std::string& path) {
    try {
      beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(30));
      beast::get_lowest_layer(ws_).connect(tcp::resolver(ioc_).resolve(address_.host, address_.port));
      // The deadline set above would otherwise carry over to the asynchronous reads and end a
      // connection that is merely idle.
      beast::get_lowest_layer(ws_).expires_never();
      // Allows messages up to 67,108,864 bytes (64 MiB). A larger one fails the read and so ends
      // the connection.
      ws_.read_message_max(64 << 20);
      ws_.handshake(address_.host + ":" + address_.port, path);
    } catch (const std::exception& e) {
      return base::Fail("connect to the page " + target_id_ + ": " + e.what());
    }
    // The first read is started before the thread, so that no two threads touch the stream at
    // once.
    Read();
    thread_ = std::thread([this] { ioc_.run(); });
    return base::Ok();
  }

  const std::string& TargetId() const override { return target_id_; }

  void Call(const std::string& method, Json params, Reply reply) override {
    asio::post(ioc_, [this, method, params = std::move(params), reply = std::move(reply)]() mutable {
      // `End` has already emptied `pending_`, so a call filed now would never be answered.
      if (closed_) {
        if (reply)
          reply(base::Fail(method + ": the connection to the page has ended"));
        return;
      }
      int id = next_id_++;
      pending_.emplace(id, Pending{method, std::move(reply)});
      queue_.push_back(Json{{"id", id}, {"method", method}, {"params", std::move(params)}}.dump());
      // Beast allows one write at a time. A queue of exactly one means none is running; a second
      // command makes it two and waits for the first one's completion handler to send it.
      if (queue_.size() == 1)
        Write();
    });
  }

 private:
  struct Pending {
    std::string method;
    Reply reply;
  };

  void Write() {
    ws_.text(true);
    // The buffer points into the queued string, which therefore stays at the front until the write
    // completes. Appending to a deque does not move its elements.
    ws_.async_write(asio::buffer(queue_.front()), [this](beast::error_code ec, size_t) {
      if (ec)
        return;  // the read side reports the end of the connection
      queue_.pop_front();
      if (!queue_.empty())
        Write();
    });
  }

  void Read() {
    ws_.async_read(buffer_, [this](beast::error_code ec, size_t) {
      if (ec) {
        End("the connection to the page has ended: " + ec.message());
        return;
      }
      std::string text = beast::buffers_to_string(buffer_.data());
      // Without this the next message would be appended to this one.
      buffer_.consume(buffer_.size());
      // Text that is not JSON yields a discarded value instead of an exception; it is no object,
      // so it is skipped and reading goes on.
      Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
      if (message.is_object())
        Deliver(message);
      Read();
    });
  }

  void Deliver(Json& message) {
    if (message.contains("id")) {
      if (!message["id"].is_number_integer())
        return;
      auto it = pending_.find(message["id"].get<int>());
      if (it == pending_.end())
        return;
      // Taken out of the map before the callback runs, so a repeated id finds nothing and no reply
      // is called twice.
      Pending pending = std::move(it->second);
      pending_.erase(it);
      if (!pending.reply)
        return;
      if (message.contains("error"))
        pending.reply(base::Fail(pending.method + ": " + message["error"].value("message", message["error"].dump())));
      else
        pending.reply(std::move(message["result"]));
      return;
    }
    if (message.contains("method") && on_event_)
      on_event_(message["method"].get<std::string>(), message.value("params", Json::object()));
  }

  void End(const std::string& why) {
    // Set before the callbacks run, so that a `Call` made from one of them, which is only posted,
    // is refused when its turn comes.
    closed_ = true;
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [id, call] : pending) {
      if (call.reply)
        call.reply(base::Fail(call.method + ": " + why));
    }
  }

  Address address_;
  std::string target_id_;
  EventHandler on_event_;
  const bool owns_target_;
  // Declared before `work_` and `ws_`, which are built on it and so must be destroyed before it.
  asio::io_context ioc_;
  // Keeps the connection's thread running, for the replies of calls made after the page has gone, until the
  // object is destroyed.
  asio::executor_work_guard<asio::io_context::executor_type> work_{ioc_.get_executor()};
  websocket::stream<beast::tcp_stream> ws_{ioc_};
  beast::flat_buffer buffer_;
  // Touched on the connection's thread only.
  std::map<int, Pending> pending_;
  std::deque<std::string> queue_;
  int next_id_ = 1;
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace

base::Result<std::unique_ptr<DevToolsPage>> DevToolsPage::Open(const std::string& address, EventHandler on_event) {
  Address where = TRY(SplitAddress(address));
  std::string created = TRY(HttpRequest(where, http::verb::put, "/json/new?about:blank"));
  Json target = Json::parse(created, nullptr, /*allow_exceptions=*/false);
  if (!target.is_object() || !target.contains("id") || !target["id"].is_string())
    return base::Fail("the browser's new page is no target: " + created);
  auto page = std::make_unique<Page>(where, target["id"].get<std::string>(), std::move(on_event),
                                     /*owns_target=*/true);
  // If this fails, `page` is destroyed on return, and since it owns its target, the page just
  // created in the browser is closed too.
  TRY(page->Connect("/devtools/page/" + page->TargetId()));
  return std::unique_ptr<DevToolsPage>(std::move(page));
}

base::Result<std::unique_ptr<DevToolsPage>> DevToolsPage::Attach(const std::string& address,
                                                                 const std::string& target_id,
                                                                 EventHandler on_event) {
  Address where = TRY(SplitAddress(address));
  auto page = std::make_unique<Page>(where, target_id, std::move(on_event), /*owns_target=*/false);
  TRY(page->Connect("/devtools/page/" + target_id));
  return std::unique_ptr<DevToolsPage>(std::move(page));
}

// Keeps only entries of type "page" with a string id; workers, iframes and other targets are left
// out.
base::Result<std::vector<std::string>> DevToolsPage::PageTargets(const std::string& address) {
  Address where = TRY(SplitAddress(address));
  std::string listed = TRY(HttpRequest(where, http::verb::get, "/json/list"));
  Json targets = Json::parse(listed, nullptr, /*allow_exceptions=*/false);
  if (!targets.is_array())
    return base::Fail("the browser's target list is no list: " + listed);
  std::vector<std::string> pages;
  for (const Json& target : targets) {
    if (target.is_object() && target.value("type", "") == "page" && target.contains("id") && target["id"].is_string())
      pages.push_back(target["id"].get<std::string>());
  }
  return pages;
}

}  // namespace frelo::winhost::testing
