// velmo-devstack: every outside service of the client on loopback, in one process.
//
//   velmo-devstack [--port-base N] [--ports-file PATH] [--reward-unlock-seconds N] [--heartbeat-fail]
//
// Ports: identity N, account API N+1, web app N+2, release store N+3, node heartbeat N+4, admin N+5 (N defaults to
// 47810). With --port-base 0 the system picks every port, and --ports-file receives them as JSON once all listen.
// "velmo-devstack ready" on standard output says the servers accept connections. SIGINT or SIGTERM ends it.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "devstack/services.h"

namespace {

using velmo::devstack::State;

constexpr int kDefaultPortBase = 47810;

const char kUsage[] =
    "Usage: velmo-devstack [options]\n"
    "  --port-base N               first of six consecutive loopback ports (default 47810; 0: system-chosen)\n"
    "  --ports-file PATH           write the ports as JSON to PATH once every server listens\n"
    "  --reward-unlock-seconds N   connection time per day before the daily reward unlocks (default 600)\n"
    "  --heartbeat-fail            answer heartbeats with 503 from the start\n";

// The defaults here apply to each option the command line leaves out; `settings` brings its own
// from its type.
struct Options {
  int port_base = kDefaultPortBase;
  std::string ports_file;
  velmo::devstack::Settings settings;
};

// The whole text must be one decimal number: for "80x" parsing stops at "x", `ptr` is short of the
// end and the result is false, and an empty text fails too. `out` may already hold a number that
// is out of range, so callers use it only after true.
bool ParseInt(const std::string& text, long long min, long long max, long long& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size() && out >= min && out <= max;
}

// Returns false (after printing why) on a bad command line.
bool ParseArgs(int argc, char** argv, Options& opts, bool& help) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool has_value = false;
    // Turns "--port-base=0" into the name "--port-base" and the value "0". Only the first '='
    // splits, so a path given as a value may contain more of them.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      has_value = true;
    }
    // Yields the value after '=' if there was one, otherwise takes the following argument and
    // moves `i` past it, so the loop does not read that value as an option.
    auto next = [&]() -> bool {
      if (has_value)
        return true;
      if (i + 1 >= argc)
        return false;
      value = argv[++i];
      return true;
    };
    long long n = 0;
    if (arg == "--help" || arg == "-h") {
      // Help ends parsing at once: later arguments go unchecked, while a bad one before it has
      // already failed.
      help = true;
      return true;
    } else if (arg == "--port-base") {
      // The upper limit leaves room for the five ports after the base: 65530 puts the admin server
      // on 65535, the last valid port.
      if (!next() || !ParseInt(value, 0, 65535 - 5, n)) {
        std::fprintf(stderr, "velmo-devstack: --port-base needs a number from 0 to 65530\n");
        return false;
      }
      opts.port_base = static_cast<int>(n);
    } else if (arg == "--ports-file") {
      if (!next() || value.empty()) {
        std::fprintf(stderr, "velmo-devstack: --ports-file needs a path\n");
        return false;
      }
      opts.ports_file = value;
    } else if (arg == "--reward-unlock-seconds") {
      if (!next() || !ParseInt(value, 0, 86400, n)) {
        std::fprintf(stderr, "velmo-devstack: --reward-unlock-seconds needs a number from 0 to 86400\n");
        return false;
      }
      opts.settings.reward_unlock_seconds = n;
    } else if (arg == "--heartbeat-fail") {
      // Alone, the flag means on. It never takes the next argument as its value; only the '=' form
      // can turn it off, which any text but "true" or "1" does.
      opts.settings.heartbeat_fail = !has_value || value == "true" || value == "1";
    } else {
      std::fprintf(stderr, "velmo-devstack: unknown option %s\n", argv[i]);
      return false;
    }
  }
  return true;
}

// Kept on the heap through unique_ptr, because httplib::Server cannot be copied or moved and its
// thread holds its address while the vector may grow.
struct Service {
  const char* name;
  void (*add_routes)(httplib::Server&, State&);
  bool faultable;
  httplib::Server server;
  std::thread thread;
  int port = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options opts;
  bool help = false;
  if (!ParseArgs(argc, argv, opts, help)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  // Signals are taken by sigwait below, never by the server threads.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Must come before the first thread starts: new threads inherit this mask, and an unblocked one
  // could receive the signal and end the process by default action.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A client that closes its connection during a write would otherwise end the whole process;
  // ignored, the write just returns an error.
  signal(SIGPIPE, SIG_IGN);

  // One state shared by reference among the handlers of all six servers, so it must exist for as
  // long as any of them runs.
  State state(opts.settings);
  std::vector<std::unique_ptr<Service>> services;
  // The position in the vector is also the offset from the port base and the index used in the
  // port summary below, so the order of the calls matters.
  auto add = [&](const char* name, void (*routes)(httplib::Server&, State&), bool faultable) {
    auto s = std::make_unique<Service>();
    s->name = name;
    s->add_routes = routes;
    s->faultable = faultable;
    services.push_back(std::move(s));
  };
  // In port order.
  add("identity", velmo::devstack::RegisterIdentity, true);
  add("account", velmo::devstack::RegisterAccount, true);
  add("webapp", velmo::devstack::RegisterWebApp, true);
  add("release", velmo::devstack::RegisterRelease, true);
  add("node", velmo::devstack::RegisterNode, true);
  add("admin", velmo::devstack::RegisterAdmin, false);

  // Every port is bound before any server thread starts, so a port in use ends the program before
  // anything is served. With base 47810, the node service at index 4 gets 47814.
  for (size_t i = 0; i < services.size(); ++i) {
    Service& s = *services[i];
    velmo::devstack::Prepare(s.server, state, s.faultable ? s.name : "");
    s.add_routes(s.server, state);
    if (opts.port_base == 0) {
      s.port = s.server.bind_to_any_port("127.0.0.1");
    } else {
      s.port = opts.port_base + static_cast<int>(i);
      if (!s.server.bind_to_port("127.0.0.1", s.port))
        s.port = -1;
    }
    // Covers both ways of binding, since bind_to_any_port also returns a negative number on
    // failure.
    if (s.port <= 0) {
      std::fprintf(stderr, "velmo-devstack: cannot listen for the %s service on 127.0.0.1:%d\n", s.name,
                   opts.port_base == 0 ? 0 : opts.port_base + static_cast<int>(i));
      std::fflush(stderr);
      std::_Exit(1);
    }
  }
  for (auto& s : services) {
    // The thread receives the server's address by value, as the loop variable is gone by the time
    // it runs.
    httplib::Server* server = &s->server;
    s->thread = std::thread([server] { server->listen_after_bind(); });
  }
  for (auto& s : services) {
    // Waits until each accept loop has begun; the ports file and the ready line below rely on
    // this.
    while (!s->server.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  base::Json ports = base::Json::object();
  for (auto& s : services)
    ports[s->name] = s->port;
  // Written before the ready line, so a parent process that waits for that line finds the file
  // complete.
  if (!opts.ports_file.empty()) {
    if (auto st = base::WriteFileAtomic(opts.ports_file, ports.dump() + "\n", base::Permissions::kShared); !st) {
      std::fprintf(stderr, "velmo-devstack: write ports file: %s\n", st.error().message().c_str());
      std::fflush(stderr);
      // Returning from main here would destroy threads that are still joinable, which calls
      // std::terminate; _Exit runs no destructors.
      std::_Exit(1);
    }
  }
  std::fprintf(stderr, "velmo-devstack: identity %d, account %d, webapp %d, release %d, node %d, admin %d\n",
               services[0]->port, services[1]->port, services[2]->port, services[3]->port, services[4]->port,
               services[5]->port);
  std::printf("velmo-devstack ready\n");
  // Standard output is fully buffered when it is a pipe, so without the flush a waiting parent
  // would not see the line.
  std::fflush(stdout);

  int sig = 0;
  // A signal that came during start-up stayed pending while blocked and is taken here immediately.
  sigwait(&stop_signals, &sig);
  // Stop accepting, then end at once: waiting for idle keep-alive connections to time out serves nobody.
  for (auto& s : services)
    s->server.stop();
  // _Exit does not flush the standard streams, so this has to come first.
  std::fflush(nullptr);
  std::_Exit(0);
}
