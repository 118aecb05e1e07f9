#include "base/httpserver/server.h"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <optional>
#include <set>
#include <vector>

#include "base/http/url.h"
#include "base/log.h"
#include "base/mutex.h"
#include "base/task.h"

namespace base::httpserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kBodyLimit = 1 << 20;
// How long accepting pauses after a shortage of descriptors or memory: doubled on each failure in a row.
constexpr Clock::duration kFirstAcceptPause = std::chrono::milliseconds(5);
constexpr Clock::duration kLongestAcceptPause = std::chrono::seconds(1);
// Ports that the system offers on 127.0.0.1 but that turn out to be taken on ::1 are given back; this many are tried.
constexpr int kLoopbackTries = 16;

// Failures of accept that pass once other connections or files close; the listener itself is fine.
bool IsTemporaryAcceptError(const beast::error_code& ec) {
  namespace errc = boost::system::errc;
  return ec == errc::too_many_files_open || ec == errc::too_many_files_open_in_system || ec == errc::no_buffer_space ||
         ec == errc::not_enough_memory;
}

std::string ListenError(const std::string& host, int port, const beast::error_code& ec) {
  return "listen tcp " + host + ":" + std::to_string(port) + ": " + ec.message();
}

Request ToRequest(const bhttp::request<bhttp::string_body>& message) {
  Request req;
  req.method = std::string(message.method_string());
  req.target = std::string(message.target());
  auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  if (q != std::string::npos) {
    http::Values values;
    (void)http::ParseQuery(std::string_view(req.target).substr(q + 1), values);  // lenient
    for (const auto& [k, vs] : values.fields()) {
      for (const auto& v : vs)
        req.query.emplace(k, v);
    }
  }
  for (const auto& field : message)
    req.header.emplace(std::string(field.name_string()), std::string(field.value()));
  req.body = message.body();
  return req;
}

class Session;

}  // namespace

std::string Request::QueryValue(const std::string& key) const {
  auto it = query.find(key);
  return it == query.end() ? "" : it->second;
}

const Error& ErrServerClosed() {
  static const Error err = Error::New("http: Server closed");
  return err;
}

// All sockets, timers and sessions belong to `io`, which only the thread in Serve runs; other threads reach them by
// posting work to it. `mu` guards what Shutdown and Serve exchange across threads.
struct Server::State : std::enable_shared_from_this<Server::State> {
  struct Listener {
    explicit Listener(asio::io_context& io) : acceptor(io), pause(io) {}
    tcp::acceptor acceptor;
    asio::steady_timer pause;  // while accepting is paused after a temporary failure
  };

  Options options;
  asio::io_context io;
  std::vector<std::unique_ptr<Listener>> listeners;
  int port = 0;
  std::map<std::string, Handler> routes;

  // Serving thread only.
  std::set<std::shared_ptr<Session>> sessions;
  bool closing = false;          // no new connections or requests
  std::optional<Error> failure;  // a lasting failure of a listener

  Mutex mu;
  CondVar cv;
  bool shutting_down GUARDED_BY(mu) = false;
  bool serving GUARDED_BY(mu) = false;  // Serve's thread runs `io`
  bool listeners_closed GUARDED_BY(mu) = false;
  int open GUARDED_BY(mu) = 0;  // connections accepted and not closed yet

  [[nodiscard]] beast::error_code Open(const tcp::endpoint& endpoint) {
    auto listener = std::make_unique<Listener>(io);
    beast::error_code ec;
    listener->acceptor.open(endpoint.protocol(), ec);
#ifdef _WIN32
    // Windows lets a later socket that asks for SO_REUSEADDR bind the very port we listen on and take connections
    // meant for us; holding the address exclusively refuses it. (Elsewhere a listening port cannot be shared that
    // way to begin with.)
    if (!ec)
      listener->acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
#endif
    // The IPv6 socket must hold only its own address, never IPv4 ones through mapped addresses.
    if (!ec && endpoint.address().is_v6())
      listener->acceptor.set_option(asio::ip::v6_only(true), ec);
    if (!ec)
      listener->acceptor.bind(endpoint, ec);
    if (!ec)
      listener->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec)
      listeners.push_back(std::move(listener));
    return ec;
  }

  void Handle(const Request& req, Response& res) const {
    auto it = routes.find(req.path);
    if (it == routes.end()) {
      res.status = 404;
      res.header.emplace("Content-Type", "text/plain; charset=utf-8");
      res.body = "404 page not found\n";
      return;
    }
    it->second(req, res);
  }

  void Accept(Listener& listener, Clock::duration pause);
  void Admit(tcp::socket socket);
  void Forget(Session* session);
  // Serving thread: stop accepting, close idle connections, and let the others end after their request.
  void BeginShutdown();
  // Serving thread: close every connection, busy or not.
  void CloseAll();
  // Closes the listeners; the caller holds `mu` and runs on the serving thread or while no thread does.
  void CloseListenersLocked() REQUIRES(mu) {
    for (auto& l : listeners) {
      beast::error_code ignored;
      l->acceptor.close(ignored);
      l->pause.cancel();
    }
    listeners_closed = true;
    cv.NotifyAll();
  }
};

namespace {

// One connection: waits for a request, reads it, has it answered on a task of its own, writes the answer, and
// repeats while the connection is kept alive. Every step that waits for the peer carries a deadline.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server::State& state, tcp::socket socket) : state_(state), stream_(std::move(socket)) {}

  void Start() {
    deadline_ = Clock::now() + state_.options.read_timeout;
    AwaitRequest();
  }

  // Idle: waiting for the first byte of a request. Shutdown closes connections in this state.
  bool busy() const { return busy_; }

  void Close() {
    if (closed_)
      return;
    closed_ = true;
    auto self = shared_from_this();
    // Counted out before the peer can see the end, so that a peer which saw it may count on a free place.
    state_.Forget(this);
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

 private:
  void AwaitRequest() {
    busy_ = false;
    if (state_.closing)
      return Close();
    if (buffer_.size() > 0)
      return ReadRequest();
    // The first request counts from the connection's start; a later one may be awaited for the idle time-out.
    stream_.expires_at(first_ ? deadline_ : Clock::now() + state_.options.idle_timeout);
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->buffer_.commit(n);
      if (ec)
        return self->Close();
      self->ReadRequest();
    });
  }

  void ReadRequest() {
    busy_ = true;
    if (!first_)
      deadline_ = Clock::now() + state_.options.read_timeout;
    // One deadline for the headers and the body together: a peer that sends a byte now and then gains nothing.
    stream_.expires_at(deadline_);
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    bhttp::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec)
        return self->Close();
      self->Dispatch();
    });
  }

  void Dispatch() {
    stream_.expires_never();
    bhttp::request<bhttp::string_body> message = parser_->release();
    keep_alive_ = message.keep_alive();
    version_ = message.version();
    // Handlers may block (the sign-in handler waits for the identity server), so they run on a task of their own
    // while this thread keeps every other connection's deadlines.
    auto state = state_.shared_from_this();
    auto work = asio::make_work_guard(state_.io);
    Spawn([state, self = shared_from_this(), req = ToRequest(message), work]() mutable {
      Response res;
      state->Handle(req, res);
      asio::post(state->io, [self, res = std::move(res)]() mutable { self->Answer(std::move(res)); });
      self.reset();
      work.reset();
    });
  }

  void Answer(Response res) {
    if (closed_)
      return;
    const bool keep_alive = keep_alive_ && !state_.closing;
    answer_ = {};
    answer_.result(static_cast<bhttp::status>(res.status));
    answer_.version(version_);
    for (const auto& [k, v] : res.header)
      answer_.insert(k, v);
    answer_.body() = std::move(res.body);
    answer_.keep_alive(keep_alive);
    answer_.prepare_payload();
    stream_.expires_after(state_.options.write_timeout);
    bhttp::async_write(stream_, answer_, [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
      if (ec || !keep_alive)
        return self->Close();
      self->first_ = false;
      self->AwaitRequest();
    });
  }

  Server::State& state_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  bhttp::response<bhttp::string_body> answer_;
  Clock::time_point deadline_;  // of the request being read
  bool first_ = true;
  bool busy_ = false;
  bool closed_ = false;
  bool keep_alive_ = false;
  unsigned version_ = 11;
};

}  // namespace

void Server::State::Accept(Listener& listener, Clock::duration pause) {
  listener.acceptor.async_accept([this, &listener, pause](beast::error_code ec, tcp::socket socket) {
    if (closing || ec == asio::error::operation_aborted)
      return;
    if (ec == asio::error::connection_aborted || ec == asio::error::interrupted)
      return Accept(listener, pause);
    if (ec && IsTemporaryAcceptError(ec)) {
      // Out of descriptors or memory: serving goes on once some are free again. Accepting at once would fail at
      // once, so wait a little longer after each failure in a row.
      Clock::duration next =
          pause == Clock::duration::zero() ? kFirstAcceptPause : std::min(pause * 2, kLongestAcceptPause);
      log::Warn()
          .Err(Error::New("accept: " + ec.message()))
          .Int("retry_in_ms", std::chrono::duration_cast<std::chrono::milliseconds>(next).count())
          .Msg("http server: accept failed, retrying");
      listener.pause.expires_after(next);
      listener.pause.async_wait([this, &listener, next](beast::error_code wait_ec) {
        if (!wait_ec && !closing)
          Accept(listener, next);
      });
      return;
    }
    if (ec) {
      failure = Error::New("accept: " + ec.message());
      closing = true;
      MutexLock lock(mu);
      CloseListenersLocked();
      return;
    }
    Accept(listener, Clock::duration::zero());
    Admit(std::move(socket));
  });
}

void Server::State::Admit(tcp::socket socket) {
  {
    MutexLock lock(mu);
    if (open >= options.max_connections) {
      beast::error_code ignored;
      socket.close(ignored);
      return;
    }
    ++open;
  }
  auto session = std::make_shared<Session>(*this, std::move(socket));
  sessions.insert(session);
  session->Start();
}

void Server::State::Forget(Session* session) {
  auto it = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s.get() == session; });
  if (it != sessions.end())
    sessions.erase(it);
  MutexLock lock(mu);
  --open;
  cv.NotifyAll();
}

void Server::State::BeginShutdown() {
  closing = true;
  {
    MutexLock lock(mu);
    CloseListenersLocked();
  }
  std::vector<std::shared_ptr<Session>> all(sessions.begin(), sessions.end());
  for (const auto& s : all) {
    if (!s->busy())
      s->Close();
  }
}

void Server::State::CloseAll() {
  BeginShutdown();
  std::vector<std::shared_ptr<Session>> all(sessions.begin(), sessions.end());
  for (const auto& s : all)
    s->Close();
}

Result<std::shared_ptr<Server>> Server::Listen(const std::string& host, int port, Options options) {
  auto state = std::make_shared<State>();
  state->options = options;
  beast::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (!ec)
    ec = state->Open(tcp::endpoint(address, static_cast<unsigned short>(port)));
  if (ec)
    return Fail(ListenError(host, port, ec));
  state->port = state->listeners.front()->acceptor.local_endpoint().port();
  return std::shared_ptr<Server>(new Server(std::move(state)));
}

Result<std::shared_ptr<Server>> Server::ListenLoopback(int port, Options options) {
  std::optional<Error> taken;
  for (int attempt = 0; attempt < (port == 0 ? kLoopbackTries : 1); ++attempt) {
    auto state = std::make_shared<State>();
    state->options = options;
    if (auto ec = state->Open(tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port))))
      return Fail(ListenError("127.0.0.1", port, ec));
    const int chosen = state->listeners.front()->acceptor.local_endpoint().port();
    auto ec = state->Open(tcp::endpoint(asio::ip::address_v6::loopback(), static_cast<unsigned short>(chosen)));
    if (!ec || ec == asio::error::address_family_not_supported || ec == boost::system::errc::address_not_available) {
      // Without an IPv6 loopback nobody can take ::1 either, and "localhost" can only lead to 127.0.0.1.
      state->port = chosen;
      return std::shared_ptr<Server>(new Server(std::move(state)));
    }
    // Someone else holds ::1 with this port: a client sent to "localhost" could reach them instead of us. Give the
    // port back (the state closes both listeners) and, when the system chooses, ask for another one.
    taken = Error::New(ListenError("[::1]", chosen, ec));
    if (ec != asio::error::address_in_use && ec != asio::error::access_denied)
      break;
  }
  return Fail(*taken);
}

Server::~Server() {
  MutexLock lock(state_->mu);
  state_->shutting_down = true;
  if (state_->serving)
    asio::post(state_->io, [state = state_.get()] { state->BeginShutdown(); });
  else
    state_->CloseListenersLocked();
}

int Server::port() const {
  return state_->port;
}

void Server::Route(const std::string& path, Handler handler) {
  state_->routes[path] = std::move(handler);
}

Status Server::Serve() {
  std::shared_ptr<State> state = state_;
  {
    MutexLock lock(state->mu);
    if (state->shutting_down || state->serving)
      return Fail(ErrServerClosed());
    state->serving = true;
  }
  for (auto& listener : state->listeners)
    state->Accept(*listener, Clock::duration::zero());
  state->io.run();
  // Nothing is left to run: every listener and every connection is closed.
  MutexLock lock(state->mu);
  state->serving = false;
  state->CloseListenersLocked();
  if (state->failure && !state->shutting_down)
    return Fail(*state->failure);
  return Fail(ErrServerClosed());
}

Status Server::Shutdown(const Context& ctx) {
  std::shared_ptr<State> state = state_;
  MutexLock lock(state->mu);
  state->shutting_down = true;
  // A posted step runs only while Serve runs `io`, and Serve holds the state until then.
  if (state->serving)
    asio::post(state->io, [raw = state.get()] { raw->BeginShutdown(); });
  else
    state->CloseListenersLocked();
  while (!state->listeners_closed || state->open > 0) {
    if (ctx.Done()) {
      // Requests that outlast the caller's patience are cut off, so that the port and the connections do not
      // outlive the server. Their handlers finish on their own.
      if (state->serving)
        asio::post(state->io, [raw = state.get()] { raw->CloseAll(); });
      return Fail(*ctx.Err());
    }
    state->cv.WaitFor(state->mu, std::chrono::milliseconds(50));
  }
  return Ok();
}

}  // namespace base::httpserver
