// A small stand-in for a desktop host, for browser tests: a loopback HTTP server (127.0.0.1, system-chosen port)
// that answers page requests through the asset server's web view path and takes page messages at
// POST "/frelo/message". The text answered to a message is the callback text the real host would deliver with
// window.frelo.Callback (empty when there is none).
//
// Messages reach a `MessageProcessor`, the seam where the shell's message dispatcher plugs in. Each connection is
// served on a task of its own; `Run` blocks until the process ends.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "shell/assetserver/assetserver.h"

namespace frelo::assetserver::testing {

// What the dispatcher answers for one message: a result text ("" or "c" + callback JSON, or a callback JSON
// alongside an error) and the error.
struct ProcessResult {
  std::string result;
  std::optional<base::Error> error;
};
using MessageProcessor = std::function<ProcessResult(const std::string& message)>;

// The text the host delivers to the page for a dispatcher answer ("" for none).
std::string CallbackToDeliver(const ProcessResult& result);

class TestHost {
 public:
  TestHost(std::shared_ptr<AssetServer> server,
           MessageProcessor processor,
           std::shared_ptr<const logger::ShellLogger> logger);
  // Binds 127.0.0.1:0 and returns the port.
  base::Result<int> Listen();
  [[noreturn]] void Run();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace frelo::assetserver::testing
