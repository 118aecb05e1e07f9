// The browser tests' host: serves the test page tree through the asset server and answers page messages with the
// shell's own dispatcher, binding registry and event hub, wired as the runner wires them.
//
// Bound object `test.Echo` (numbers by name order: Announce 0, Describe 1, Fail 2, Greet 3):
//   Greet(name)            -> "Hello, <name>!"
//   Fail()                 -> the error "greeting failed"
//   Describe()             -> an `Odd` record; its type name and its text hold every character the binding line and
//                             the callback script must escape (quotes, a backslash, a line separator)
//   Announce(name, value)  -> emits the event `name` with the one value through the hub, then returns nothing
// Host listener: the event "page:ping" from the page is answered with the event "host:pong" carrying the same data.
//
// Prints "PORT <n>" once it listens on 127.0.0.1:<n>.
#include <cstdio>
#include <iostream>

#include "base/json.h"
#include "frelo_assetserver_testdata/embedded.h"
#include "shell/assetserver/testing/test_host.h"
#include "shell/binding/binding.h"
#include "shell/dispatcher/dispatcher.h"
#include "shell/events/events.h"
#include "shell/runtime/runtime.h"
#include "shell/runtimejs/runtimejs.h"

namespace {

constexpr std::string_view kOddText =
    "it's \"odd\" \\ "
    "\xE2\x80\xA8"
    " <b>&amp;</b>";

struct Odd {
  static constexpr std::string_view kTypeName = kOddText;
  std::string text;
};
base::Json ToJson(const Odd& odd) {
  return base::Json{{"text", odd.text}};
}

class Echo {
 public:
  explicit Echo(base::Context ctx) : ctx_(std::move(ctx)) {}

  std::string Greet(const std::string& name) const { return "Hello, " + name + "!"; }
  base::Status Fail() const { return base::Fail("greeting failed"); }
  Odd Describe() const { return Odd{std::string(kOddText)}; }
  void Announce(const std::string& name, const base::Json& value) const {
    frelo::runtime::EventsEmit(ctx_, name, {value});
  }

 private:
  base::Context ctx_;
};

}  // namespace

int main() {
  using namespace frelo;
  auto logger =
      std::make_shared<logger::ShellLogger>(std::make_shared<logger::DefaultLogger>(), logger::LogLevel::kError);

  auto events = std::make_shared<events::Events>(logger.get());
  base::Context ctx = base::Context()
                          .WithValue(runtime::kLoggerKey, logger)
                          .WithValue(runtime::kEventsKey, events)
                          .WithValue(runtime::kBuildTypeKey, std::string("production"));

  auto echo = std::make_shared<Echo>(ctx);
  binding::Bindings bindings(logger.get(),
                             {binding::Object(echo, "test", "Echo")
                                  .Method("Greet", &Echo::Greet)
                                  .Method("Fail", &Echo::Fail)
                                  .Method("Describe", &Echo::Describe)
                                  .Method("Announce", &Echo::Announce)},
                             {});
  auto description = bindings.ToJSON();
  if (!description) {
    std::cerr << description.error().message() << "\n";
    return 1;
  }

  assetserver::Options options{std::make_shared<assetserver::EmbeddedFS>(assetserver::testdata::Dist()), nullptr,
                               nullptr};
  auto server = assetserver::AssetServer::NewAssetServer(
      *description, options, logger, assetserver::RuntimeAssets{runtimejs::IPC(), runtimejs::Runtime()});
  if (!server) {
    std::cerr << server.error().message() << "\n";
    return 1;
  }

  // Values other than the runtime's own defaults, so that the page shows it took the host's answer.
  assetserver::testing::PageOptions page_options{"--velmo-drag", "move", "--velmo-drop", "target"};
  assetserver::testing::TestHost host(*server, logger, page_options);
  events->AddFrontend(host.frontend());
  ctx = ctx.WithValue(runtime::kFrontendKey, host.frontend());

  events->On("page:ping", [ctx](const std::vector<base::Json>& data) { runtime::EventsEmit(ctx, "host:pong", data); });

  dispatcher::Dispatcher dispatcher(logger.get(), &bindings, events.get(), ctx, nullptr);
  host.SetDispatcher(&dispatcher);

  auto port = host.Listen();
  if (!port) {
    std::cerr << port.error().message() << "\n";
    return 1;
  }
  std::cout << "PORT " << *port << std::endl;
  host.Run();
}
