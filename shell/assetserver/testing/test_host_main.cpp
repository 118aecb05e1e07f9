// The browser tests' host: serves the test page tree through the asset server and answers page messages.
//
// Until the shell's message dispatcher is part of the build, `StandInProcessor` answers named calls of one small
// bound object ("test.Echo") in the dispatcher's message and callback formats; the dispatcher replaces it at the
// `MessageProcessor` seam.
#include <cstdio>
#include <iostream>

#include "base/json.h"
#include "frelo_assetserver_testdata/embedded.h"
#include "shell/assetserver/testing/test_host.h"
#include "shell/runtimejs/runtimejs.h"

namespace {

using frelo::assetserver::testing::ProcessResult;

// The type text of Fail's output holds every character the binding line must escape (quotes, a backslash, a line
// separator): a slip there leaves the runtime script unparsable and window.go empty.
constexpr std::string_view kBindings =
    R"({"test":{"Echo":{"Fail":{"name":"test.Echo.Fail","outputs":[{"type":"it's \"odd\" \\ )"
    "\xE2\x80\xA8"
    R"("}]},)"
    R"("Greet":{"name":"test.Echo.Greet","inputs":[{"type":"string"}],"outputs":[{"type":"string"}]}}}})";

ProcessResult StandInProcessor(const std::string& message) {
  if (!message.starts_with('C'))
    return {"", std::nullopt};
  auto call = base::JsonParse(std::string_view(message).substr(1));
  if (!call)
    return {"", call.error()};
  const std::string name = call->value("name", "");
  const std::string id = call->value("callbackID", "");
  base::Json callback = base::Json::object();
  if (name == "test.Echo.Greet") {
    const auto& args = (*call)["args"];
    callback["result"] =
        "Hello, " +
        (args.is_array() && !args.empty() && args[0].is_string() ? args[0].get<std::string>() : std::string()) + "!";
    callback["error"] = nullptr;
  } else if (name == "test.Echo.Fail") {
    callback["result"] = nullptr;
    callback["error"] = "greeting failed";
  } else {
    return {"", base::Error::New("method '" + name + "' not registered")};
  }
  callback["callbackid"] = id;
  return {"c" + base::JsonMarshal(callback), std::nullopt};
}

}  // namespace

int main() {
  using namespace frelo;
  auto logger =
      std::make_shared<logger::ShellLogger>(std::make_shared<logger::DefaultLogger>(), logger::LogLevel::kError);
  assetserver::Options options{std::make_shared<assetserver::EmbeddedFS>(assetserver::testdata::Dist()), nullptr,
                               nullptr};
  auto server = assetserver::AssetServer::NewAssetServer(
      kBindings, options, logger, assetserver::RuntimeAssets{runtimejs::IPC(), runtimejs::Runtime()});
  if (!server) {
    std::cerr << server.error().message() << "\n";
    return 1;
  }
  assetserver::testing::TestHost host(*server, StandInProcessor, logger);
  auto port = host.Listen();
  if (!port) {
    std::cerr << port.error().message() << "\n";
    return 1;
  }
  std::cout << "PORT " << *port << std::endl;
  host.Run();
}
