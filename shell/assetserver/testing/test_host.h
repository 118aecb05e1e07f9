// A small desktop host for browser tests: a loopback HTTP server (127.0.0.1, system-chosen port) that answers page
// requests through the asset server's web view path and stands in for the web view's message channel.
//
// The page's transport posts every message to POST "/frelo/message?page=<id>". The host answers the runtime's ready
// signal and window moves itself, as the desktop host does, and hands everything else to the shell's message
// dispatcher on the connection's task; a callback comes back as the script the desktop host would run in the page.
// Scripts for the page (callbacks, event notices, the ready answer, ExecJS) are queued and fetched by the page with
// a long poll, GET "/frelo/scripts?page=<id>", answered with a JSON array of script texts in queueing order.
//
// One page is current at a time, as in a web view: the page that last sent "runtime:ready". Scripts queued for an
// earlier page are dropped, and a poll from an earlier page is answered 410 so that it stops polling.
//
// `frontend()` is the host as the shell core sees it: hand it to the event hub and put it in the shell context.
// Window operations change nothing here; the clipboard is kept in memory. Each connection is served on a task of
// its own; `Run` blocks until the process ends.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "shell/assetserver/assetserver.h"
#include "shell/dispatcher/dispatcher.h"
#include "shell/frontend/frontend.h"

namespace frelo::assetserver::testing {

struct PageOptions {
  // Answered to "runtime:ready" through window.frelo.setCSSDragProperties / setCSSDropProperties.
  std::string css_drag_property = "--frelo-draggable";
  std::string css_drag_value = "drag";
  std::string css_drop_property = "--frelo-drop-target";
  std::string css_drop_value = "drop";
};

class TestHost {
 public:
  TestHost(std::shared_ptr<AssetServer> server,
           std::shared_ptr<const logger::ShellLogger> logger,
           PageOptions options = {});

  std::shared_ptr<frontend::Frontend> frontend() const;
  // The dispatcher that page messages go to; it must outlive the host. Set before `Run`.
  void SetDispatcher(dispatcher::Dispatcher* dispatcher);

  // Binds 127.0.0.1:0 and returns the port.
  base::Result<int> Listen();
  [[noreturn]] void Run();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace frelo::assetserver::testing
