// One page of a Chromium that runs with remote debugging, driven through its DevTools protocol: the stand-in web
// view runtime's connection to the browser that shows its pages.
//
// `Open` makes a new page target on the browser at a loopback address (HTTP PUT /json/new) and connects a
// WebSocket (Boost.Beast) to it; destroying the object closes the connection and the target. `Attach` connects to a
// page that exists already (the browser takes more than one client per page), which stays when the object goes:
// the tests drive the stand-in's pages that way from the other side of the browser. Commands may be sent
// from any thread; their replies and the page's events arrive on the connection's own thread, in the order the
// browser sent them, so a caller hands them on to the thread it works on.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace frelo::winhost::testing {

class DevToolsPage {
 public:
  // A command's result, or its error's message; an ordered object, so that a value keeps its keys' order.
  using Reply = std::function<void(base::Result<nlohmann::ordered_json>)>;
  // An event: its method and parameters.
  using EventHandler = std::function<void(const std::string& method, const nlohmann::ordered_json& params)>;

  // `address` is "host:port" of the browser's remote debugging server.
  [[nodiscard]] static base::Result<std::unique_ptr<DevToolsPage>> Open(const std::string& address,
                                                                        EventHandler on_event);
  // Connects to the existing page target `target_id`.
  [[nodiscard]] static base::Result<std::unique_ptr<DevToolsPage>> Attach(const std::string& address,
                                                                          const std::string& target_id,
                                                                          EventHandler on_event);
  // The identifiers of the browser's page targets (HTTP GET /json/list), in the browser's order.
  [[nodiscard]] static base::Result<std::vector<std::string>> PageTargets(const std::string& address);
  virtual ~DevToolsPage() = default;

  // The target's identifier, which is also the identifier of its main frame.
  virtual const std::string& TargetId() const = 0;
  // Sends a command; `reply` (may be empty) gets its result, or an error when the command fails or the
  // connection ends first.
  virtual void Call(const std::string& method, nlohmann::ordered_json params, Reply reply) = 0;
};

}  // namespace frelo::winhost::testing
