// Page messages as the dispatcher receives them from the web view: log, event, call (named and numbered), window,
// browser, drop, quit, show and hide messages, against a recording host and a small bound object. Tasks the
// dispatcher starts run inline, so every effect of a message happens before the next input.
//
// Property: the reply has the promised shape: no text, or "c" and a callback message, or (with an error) a callback
// message alone; a callback message is a JSON object.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/json.h"
#include "fuzz/fuzz_check.h"
#include "shell/binding/binding.h"
#include "shell/dispatcher/dispatcher.h"
#include "shell/events/events.h"
#include "shell/runtime/runtime.h"
#include "shell/testing/recording_frontend.h"
#include "shell/testing/recording_logger.h"

namespace {

using namespace frelo;

struct Reward {
  std::string claimed_at;
  std::int64_t points = 0;
};
base::Json ToJson(const Reward& r) {
  base::Json j = base::Json::object();
  base::JsonPut(j, "claimed_at", r.claimed_at);
  base::JsonPut(j, "points", r.points);
  return j;
}

// A bound object with methods of the result shapes the application's bindings have.
class Service {
 public:
  std::string Echo(const std::string& text) { return "[" + text + "]"; }
  std::int64_t Add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
  }
  double Scale(double x, float y) { return x * y; }
  void Ping() {}
  bool Flag(bool on) { return !on; }
  base::Status Broken() { return base::Fail("logout failed"); }
  base::Result<std::shared_ptr<Reward>> Claim(bool empty) {
    if (empty)
      return std::shared_ptr<Reward>();
    return std::make_shared<Reward>(Reward{"2026-12-15T10:00:00Z", 25});
  }
  std::vector<std::string> Split(const std::vector<std::string>& parts) { return parts; }
};

binding::BindObject ServiceObject(std::shared_ptr<Service> s) {
  return binding::Object(s, "svc", "Service")
      .Method("Echo", &Service::Echo)
      .Method("Add", &Service::Add)
      .Method("Scale", &Service::Scale)
      .Method("Ping", &Service::Ping)
      .Method("Flag", &Service::Flag)
      .Method("Broken", &Service::Broken)
      .Method("Claim", &Service::Claim)
      .Method("Split", &Service::Split);
}

void CheckCallback(std::string_view text, std::string_view message) {
  auto json = base::JsonParse(text);
  FUZZ_CHECK(json.has_value() && json->is_object(),
             "callback is not a JSON object: " + std::string(text) + " for " + std::string(message));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message = velmo::fuzz::AsText(data, size);
  // A fatal log message from the page ends the process by design.
  if (message.starts_with("LF"))
    return 0;

  auto output = std::make_shared<testing::RecordingLogger>();
  logger::ShellLogger log{output, logger::LogLevel::kTrace};
  binding::Bindings bindings{&log, {ServiceObject(std::make_shared<Service>())}, {}};
  events::Events hub{&log};
  auto host = std::make_shared<testing::RecordingFrontend>();
  auto other = std::make_shared<testing::RecordingFrontend>();
  hub.AddFrontend(host);
  hub.AddFrontend(other);
  const auto ctx = base::Context().WithValue(runtime::kBuildTypeKey, std::string("production"));
  dispatcher::Dispatcher d(&log, &bindings, &hub, ctx, nullptr, [](std::function<void()> fn) { fn(); });

  const dispatcher::Reply reply = d.ProcessMessage(message, host.get());
  if (reply.result.empty())
    return 0;
  if (reply.error) {
    CheckCallback(reply.result, message);
  } else {
    FUZZ_CHECK(reply.result.front() == 'c', "reply without \"c\": " + reply.result);
    CheckCallback(std::string_view(reply.result).substr(1), message);
  }
  (void)dispatcher::ResultScript(log, reply);
  return 0;
}
