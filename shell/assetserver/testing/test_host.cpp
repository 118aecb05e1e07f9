#include "shell/assetserver/testing/test_host.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include "base/task.h"

namespace frelo::assetserver::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

std::string CallbackToDeliver(const ProcessResult& result) {
  if (result.error)
    return result.result;  // an argument error still answers the call
  if (result.result.starts_with('c'))
    return result.result.substr(1);
  return {};
}

struct TestHost::Impl {
  std::shared_ptr<AssetServer> server;
  MessageProcessor processor;
  std::shared_ptr<const logger::ShellLogger> logger;
  asio::io_context io;
  std::optional<tcp::acceptor> acceptor;

  void Serve(tcp::socket socket) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    while (true) {
      bhttp::request<bhttp::string_body> req;
      bhttp::read(socket, buffer, req, ec);
      if (ec)
        return;
      bhttp::response<bhttp::string_body> res;
      res.version(req.version());
      res.keep_alive(req.keep_alive());
      if (req.method() == bhttp::verb::post && req.target() == "/frelo/message") {
        Message(req.body(), res);
      } else {
        Asset(req, res);
      }
      res.prepare_payload();
      bhttp::write(socket, res, ec);
      if (ec || !res.keep_alive())
        return;
    }
  }

  void Message(const std::string& message, bhttp::response<bhttp::string_body>& res) {
    res.result(200);
    res.set(bhttp::field::content_type, "text/plain; charset=utf-8");
    // The host itself answers the runtime's ready signal and window moves; everything else is the dispatcher's.
    if (message == "runtime:ready" || message == "drag" || message.starts_with("resize:")) {
      logger->Debug("host message: {}", message);
      return;
    }
    ProcessResult result = processor(message);
    if (result.error)
      logger->Error("{}", result.error->message());
    res.body() = CallbackToDeliver(result);
  }

  void Asset(const bhttp::request<bhttp::string_body>& req, bhttp::response<bhttp::string_body>& res) {
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& field : req)
      headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    std::optional<std::string> body;
    if (!req.body().empty())
      body = req.body();
    webview::SimpleRequest request(
        "http://127.0.0.1" + std::string(req.target()), std::string(req.method_string()), std::move(headers),
        std::move(body),
        [&res](int status, const Header& header, std::string data) {
          res.result(static_cast<unsigned>(status));
          for (const auto& [key, values] : header.All()) {
            std::string joined;
            for (const auto& v : values)
              joined += (joined.empty() ? "" : ",") + v;
            res.set(key, joined);
          }
          res.body() = std::move(data);
          return base::Ok();
        },
        logger);
    server->ProcessWebViewRequest(request);
  }
};

TestHost::TestHost(std::shared_ptr<AssetServer> server,
                   MessageProcessor processor,
                   std::shared_ptr<const logger::ShellLogger> logger)
    : impl_(std::make_shared<Impl>()) {
  impl_->server = std::move(server);
  impl_->processor = std::move(processor);
  impl_->logger = std::move(logger);
}

base::Result<int> TestHost::Listen() {
  beast::error_code ec;
  impl_->acceptor.emplace(impl_->io);
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor->open(endpoint.protocol(), ec);
  if (!ec)
    impl_->acceptor->bind(endpoint, ec);
  if (!ec)
    impl_->acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    return base::Fail("listen: " + ec.message());
  return impl_->acceptor->local_endpoint().port();
}

void TestHost::Run() {
  while (true) {
    beast::error_code ec;
    tcp::socket socket(impl_->io);
    impl_->acceptor->accept(socket, ec);
    if (ec)
      continue;
    auto impl = impl_;
    auto shared = std::make_shared<tcp::socket>(std::move(socket));
    base::Spawn([impl, shared] { impl->Serve(std::move(*shared)); });
  }
}

}  // namespace frelo::assetserver::testing
