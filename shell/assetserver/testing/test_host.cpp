/*
 * Serves an asset server's pages over plain HTTP on the loopback address, with a frontend that has
 * no window behind it. Each connection's requests are handled in turn: posted messages go to the
 * dispatcher, script polls wait on the page channel, and everything else goes to the asset server.
 * Results and events travel back as scripts, queued in the channel until the page polls for them.
 * One page is current at a time, and requests naming another are answered 410. Listen must succeed
 * before Run, and the dispatcher must be set before a page sends calls.
 */
#include "shell/assetserver/testing/test_host.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "base/json.h"
#include "base/task.h"
#include "shell/events/events.h"

namespace frelo::assetserver::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

// How long a script poll waits before answering an empty list; the page polls again at once.
constexpr std::chrono::seconds kPollBound{20};

// The host as the shell core sees it: scripts for the page are queued for the current page; the window itself is
// not there, so window operations only leave a debug line.
class PageChannel final : public frontend::Frontend {
 public:
  explicit PageChannel(std::shared_ptr<const logger::ShellLogger> logger) : logger_(std::move(logger)) {}

  // Makes `page` the current page; scripts still queued for an earlier page are dropped, and its poll ends.
  void SetCurrentPage(const std::string& page) {
    // A repeated call for the same page keeps its queued scripts. The wake-up lets a poll of the
    // replaced page notice the change at once instead of waiting out its bound.
    std::lock_guard lock(mu_);
    if (current_ != page)
      scripts_.clear();
    current_ = page;
    cv_.notify_all();
  }
  bool IsCurrent(const std::string& page) {
    std::lock_guard lock(mu_);
    return current_ == page;
  }
  // The scripts queued for `page`, waiting up to `bound` for the first; none when `page` is not current.
  std::optional<std::vector<std::string>> Take(const std::string& page, std::chrono::seconds bound) {
    std::unique_lock lock(mu_);
    // The wait ends on a page change, on a script or at the bound. A timeout with the page still
    // current yields an empty list, which is distinct from the nullopt for a page that is not
    // current.
    cv_.wait_for(lock, bound, [&] { return current_ != page || !scripts_.empty(); });
    if (current_ != page)
      return std::nullopt;
    std::vector<std::string> out;
    // Swapping under the lock hands over the whole queue in order, so each script reaches one poll
    // only.
    out.swap(scripts_);
    return out;
  }

  // Scripts are queued without asking which page they are meant for. Those queued before the first
  // page reports in are dropped when SetCurrentPage sees the identifier change.
  void ExecJS(const std::string& js) override {
    std::lock_guard lock(mu_);
    scripts_.push_back(js);
    cv_.notify_all();
  }
  void Notify(const std::string& name, const std::vector<base::Json>& data) override {
    auto script = events::NotifyScript(name, data);
    if (!script) {
      logger_->Error("{}", script.error().message());
      return;
    }
    // ExecJS takes mu_ itself and the mutex is not recursive, so it must not be held here.
    ExecJS(*script);
  }

  // The clipboard is a string in memory: reading gives the last text set, or "" before that, and
  // the system's clipboard is left alone.
  base::Result<std::string> ClipboardGetText() override {
    std::lock_guard lock(mu_);
    return clipboard_;
  }
  base::Status ClipboardSetText(const std::string& text) override {
    std::lock_guard lock(mu_);
    clipboard_ = text;
    return base::Ok();
  }

  // Reports one fixed screen whose logical and physical sizes are equal, which amounts to a scale
  // of 1.
  base::Result<std::vector<frontend::Screen>> ScreenGetAll() override {
    frontend::Screen screen;
    screen.IsCurrent = screen.IsPrimary = true;
    screen.Width = screen.Size.Width = screen.PhysicalSize.Width = 1280;
    screen.Height = screen.Size.Height = screen.PhysicalSize.Height = 1024;
    return std::vector<frontend::Screen>{screen};
  }
  std::pair<std::int64_t, std::int64_t> WindowGetPosition() override { return {0, 0}; }
  std::pair<std::int64_t, std::int64_t> WindowGetSize() override { return {1024, 768}; }
  bool WindowIsFullscreen() override { return false; }
  bool WindowIsMaximised() override { return false; }
  bool WindowIsMinimised() override { return false; }
  bool WindowIsNormal() override { return true; }

  // Dialogs fail at once, so a caller gets an error instead of waiting for a user.
  base::Result<std::string> MessageDialog(const frontend::MessageDialogOptions&) override { return Unsupported(); }
  base::Result<std::string> OpenDirectoryDialog(const frontend::OpenDialogOptions&) override { return Unsupported(); }
  base::Result<std::string> OpenFileDialog(const frontend::OpenDialogOptions&) override { return Unsupported(); }
  base::Result<std::vector<std::string>> OpenMultipleFilesDialog(const frontend::OpenDialogOptions&) override {
    return base::Fail("no dialogs in the test host");
  }
  base::Result<std::string> SaveFileDialog(const frontend::SaveDialogOptions&) override { return Unsupported(); }
  // There is no window loop to run, so both return immediately; connections are accepted by
  // TestHost::Run.
  base::Status Run(const base::Context&) override { return base::Ok(); }
  void RunMainLoop() override {}

  void BrowserOpenURL(const std::string& url) override { Op("BrowserOpenURL " + url); }
  void Hide() override { Op("Hide"); }
  void MenuSetApplicationMenu(const std::shared_ptr<options::Menu>&) override { Op("MenuSetApplicationMenu"); }
  void MenuUpdateApplicationMenu() override { Op("MenuUpdateApplicationMenu"); }
  void Quit() override { Op("Quit"); }
  void Show() override { Op("Show"); }
  void WindowCenter() override { Op("WindowCenter"); }
  void WindowClose() override { Op("WindowClose"); }
  void WindowFullscreen() override { Op("WindowFullscreen"); }
  void WindowHide() override { Op("WindowHide"); }
  void WindowMaximise() override { Op("WindowMaximise"); }
  void WindowMinimise() override { Op("WindowMinimise"); }
  void WindowPrint() override { Op("WindowPrint"); }
  void WindowReload() override { Op("WindowReload"); }
  void WindowReloadApp() override { Op("WindowReloadApp"); }
  void WindowSetAlwaysOnTop(bool) override { Op("WindowSetAlwaysOnTop"); }
  void WindowSetBackgroundColour(const options::RGBA&) override { Op("WindowSetBackgroundColour"); }
  void WindowSetDarkTheme() override { Op("WindowSetDarkTheme"); }
  void WindowSetLightTheme() override { Op("WindowSetLightTheme"); }
  void WindowSetMaxSize(std::int64_t, std::int64_t) override { Op("WindowSetMaxSize"); }
  void WindowSetMinSize(std::int64_t, std::int64_t) override { Op("WindowSetMinSize"); }
  void WindowSetPosition(std::int64_t, std::int64_t) override { Op("WindowSetPosition"); }
  void WindowSetSize(std::int64_t, std::int64_t) override { Op("WindowSetSize"); }
  void WindowSetSystemDefaultTheme() override { Op("WindowSetSystemDefaultTheme"); }
  void WindowSetTitle(const std::string& title) override { Op("WindowSetTitle " + title); }
  void WindowShow() override { Op("WindowShow"); }
  void WindowToggleMaximise() override { Op("WindowToggleMaximise"); }
  void WindowUnfullscreen() override { Op("WindowUnfullscreen"); }
  void WindowUnmaximise() override { Op("WindowUnmaximise"); }
  void WindowUnminimise() override { Op("WindowUnminimise"); }

 private:
  static base::Result<std::string> Unsupported() { return base::Fail("no dialogs in the test host"); }
  void Op(const std::string& what) { logger_->Debug("host operation: {}", what); }

  std::shared_ptr<const logger::ShellLogger> logger_;
  // Guards the current page, the script queue and the clipboard, which connection tasks and
  // callers of the frontend share.
  std::mutex mu_;
  std::condition_variable cv_;
  // Empty until the first page sends "runtime:ready".
  std::string current_;
  std::vector<std::string> scripts_;
  std::string clipboard_;
};

// The value of `key` in the query of `target` ("" when absent). Page identifiers need no decoding.
std::string QueryValue(std::string_view target, std::string_view key) {
  std::size_t q = target.find('?');
  if (q == std::string_view::npos)
    return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // The '=' must follow the key directly: in "page=a1&x=2" the key "page" gives "a1", while
    // "pages=a1" would not match. The first occurrence wins.
    if (pair.size() > key.size() && pair.starts_with(key) && pair[key.size()] == '=')
      return std::string(pair.substr(key.size() + 1));
    if (amp == std::string_view::npos)
      break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// Without a '?' the find gives npos and substr returns the whole target. The result is a view into
// the target, which must outlive it.
std::string_view PathOf(std::string_view target) {
  return target.substr(0, target.find('?'));
}

}  // namespace

// Held by shared_ptr so that each connection task can keep it alive independently of the TestHost.
struct TestHost::Impl {
  std::shared_ptr<AssetServer> server;
  std::shared_ptr<const logger::ShellLogger> logger;
  PageOptions options;
  std::shared_ptr<PageChannel> channel;
  // Not owned: it must outlive the connections. Message calls through it without a null check.
  dispatcher::Dispatcher* dispatcher = nullptr;
  // Its event loop is not run; the sockets need a context, but the calls on them here are all
  // blocking.
  asio::io_context io;
  // Empty until Listen creates it.
  std::optional<tcp::acceptor> acceptor;

  void Serve(tcp::socket socket) {
    // Kept across requests, because a read may already take in the first bytes of the next one,
    // which would otherwise be lost.
    beast::flat_buffer buffer;
    beast::error_code ec;
    while (true) {
      bhttp::request<bhttp::string_body> req;
      bhttp::read(socket, buffer, req, ec);
      // This is also the normal way out, when the client closes the connection.
      if (ec)
        return;
      bhttp::response<bhttp::string_body> res;
      res.version(req.version());
      res.keep_alive(req.keep_alive());
      std::string_view path = PathOf(req.target());
      if (req.method() == bhttp::verb::post && path == "/frelo/message") {
        Message(QueryValue(req.target(), "page"), req.body(), res);
      } else if (req.method() == bhttp::verb::get && path == "/frelo/scripts") {
        Scripts(QueryValue(req.target(), "page"), res);
      } else {
        Asset(req, res);
      }
      // Sets the length headers from the body, so it has to come after the handler has filled it
      // in.
      res.prepare_payload();
      bhttp::write(socket, res, ec);
      if (ec || !res.keep_alive())
        return;
    }
  }

  void Message(const std::string& page, const std::string& message, bhttp::response<bhttp::string_body>& res) {
    res.set(bhttp::field::cache_control, "no-store");
    // Tested before the check for the current page, since this message is what makes a page
    // current. The page must be set before its first script is queued, or the change of page would
    // clear that script again.
    if (message == "runtime:ready") {
      channel->SetCurrentPage(page);
      channel->ExecJS("window.frelo.setCSSDragProperties('" + options.css_drag_property + "', '" +
                      options.css_drag_value + "');\nwindow.frelo.setCSSDropProperties('" + options.css_drop_property +
                      "', '" + options.css_drop_value + "');");
      res.result(bhttp::status::no_content);
      return;
    }
    // A message from a replaced page is refused here, so it does not reach the dispatcher.
    if (!channel->IsCurrent(page)) {
      res.result(bhttp::status::gone);
      return;
    }
    // The HTTP answer carries no result. The reply is queued as a script and reaches the page
    // through its poll, though this answer is still written only after ProcessMessage returns.
    res.result(bhttp::status::no_content);
    // These ask for window movements; with no window they are only logged.
    if (message == "drag" || message.starts_with("resize:")) {
      logger->Debug("host message: {}", message);
      return;
    }
    dispatcher::Reply reply = dispatcher->ProcessMessage(message, channel.get());
    if (auto script = dispatcher::ResultScript(*logger, reply))
      channel->ExecJS(*script);
  }

  void Scripts(const std::string& page, bhttp::response<bhttp::string_body>& res) {
    res.set(bhttp::field::cache_control, "no-store");
    // Holds up this connection for as long as 20 seconds, so the page's messages need another
    // connection meanwhile. An empty list is still answered with 200 and tells the page to poll
    // again; 410 tells it that it is no longer current.
    auto scripts = channel->Take(page, kPollBound);
    if (!scripts) {
      res.result(bhttp::status::gone);
      return;
    }
    res.result(bhttp::status::ok);
    res.set(bhttp::field::content_type, "application/json");
    res.body() = base::JsonMarshal(base::Json(*scripts));
  }

  void Asset(const bhttp::request<bhttp::string_body>& req, bhttp::response<bhttp::string_body>& res) {
    std::vector<std::pair<std::string, std::string>> headers;
    // A field that occurs several times stays as separate entries in their original order.
    for (const auto& field : req)
      headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    // An empty body is passed as no body at all, so the handler cannot tell the two apart.
    std::optional<std::string> body;
    if (!req.body().empty())
      body = req.body();
    // The request object expects a full URL, so the loopback host is put before the target. The
    // callback holds res by reference and must therefore run before this function returns and
    // Serve writes the response.
    webview::SimpleRequest request(
        "http://127.0.0.1" + std::string(req.target()), std::string(req.method_string()), std::move(headers),
        std::move(body),
        [&res](int status, const Header& header, std::string data) {
          res.result(static_cast<unsigned>(status));
          for (const auto& [key, values] : header.fields()) {
            // Several values of one header become one line: "a" and "b" are sent as "a,b". Setting
            // a field replaces any earlier value.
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
                   std::shared_ptr<const logger::ShellLogger> logger,
                   PageOptions options)
    : impl_(std::make_shared<Impl>()) {
  impl_->server = std::move(server);
  // The channel gets its copy of the logger before the next line moves it away.
  impl_->channel = std::make_shared<PageChannel>(logger);
  impl_->logger = std::move(logger);
  impl_->options = std::move(options);
}

// Returns the same channel that the page's polls read, so scripts run through this frontend reach
// the current page.
std::shared_ptr<frontend::Frontend> TestHost::frontend() const {
  return impl_->channel;
}

void TestHost::SetDispatcher(dispatcher::Dispatcher* dispatcher) {
  impl_->dispatcher = dispatcher;
}

base::Result<int> TestHost::Listen() {
  beast::error_code ec;
  impl_->acceptor.emplace(impl_->io);
  // Port 0 lets the system pick a free port, which is why the number returned is read back from
  // the bound socket.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor->open(endpoint.protocol(), ec);
  // After a failure the remaining steps are skipped, so ec still holds the first error when it is
  // reported.
  if (!ec)
    impl_->acceptor->bind(endpoint, ec);
  if (!ec)
    impl_->acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    return base::Fail("listen: " + ec.message());
  return impl_->acceptor->local_endpoint().port();
}

// Does not return in normal operation. It uses the acceptor directly, so Listen must have
// succeeded first.
void TestHost::Run() {
  while (true) {
    beast::error_code ec;
    tcp::socket socket(impl_->io);
    impl_->acceptor->accept(socket, ec);
    if (ec)
      continue;
    // The copied pointer keeps the shared state alive for the whole connection. A socket can only
    // be moved, so it is put behind a shared_ptr to keep the lambda copyable. Each connection gets
    // its own task, so a waiting poll does not stop others from being accepted.
    auto impl = impl_;
    auto shared = std::make_shared<tcp::socket>(std::move(socket));
    base::Spawn([impl, shared] { impl->Serve(std::move(*shared)); });
  }
}

}  // namespace frelo::assetserver::testing
