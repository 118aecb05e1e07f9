// The host's web view on the stand-in runtime: the whole host (window, asset server, dispatcher) with its page in
// the real Chromium whose debugging address scripts/test-windows.sh passes in VELMO_WEBVIEW2_STANDIN_DEVTOOLS.
#include <windows.h>
#undef MessageBox

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/http/testing/test_server.h"
#include "shell/app/app.h"
#include "shell/host/windows/frontend_windows.h"
#include "shell/host/windows/host.h"
#include "shell/host/windows/testing/standin_state_windows.h"
#include "shell/testing/recording_logger.h"

namespace frelo::winhost {
namespace {

// Runs this thread's message loop until `done` says so; false when a minute passes first.
bool PumpUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

std::string Lines(const frelo::testing::RecordingLogger& logger) {
  std::string all;
  for (const std::string& line : logger.Lines())
    all += line + "\n";
  return all;
}

TEST(WebView2HostWindowsTest, PageComesFromTheAssetServerAndOnlyItsMessagesReachTheDispatcher) {
  if (!testing::Variable(testing::kDevToolsVariable))
    GTEST_SKIP() << "no Chromium to drive: scripts/test-windows.sh starts one and sets VELMO_WEBVIEW2_STANDIN_DEVTOOLS";

  // Another site, as the identity server's sign-in page is: shown in the same web view, its messages must never
  // reach the application.
  std::mutex mu;
  std::string agent_elsewhere;
  base::http::testing::TestServer elsewhere;
  elsewhere->Get("/", [&](const httplib::Request& request, httplib::Response& response) {
    {
      std::lock_guard lock(mu);
      agent_elsewhere = request.get_header_value("User-Agent");
    }
    response.set_content(
        "<html><head><title>Sign in</title></head><body><script>"
        "window.external.invoke('LPelsewhere');"
        "window.chrome.webview.postMessage('LPelsewhere directly');"
        "window.chrome.webview.postMessage({sign: 'in'});"
        "</script></body></html>",
        "text/html");
  });
  elsewhere.Start();

  auto logger = std::make_shared<frelo::testing::RecordingLogger>();
  options::App app;
  app.Title = "Velmo";
  app.Width = 400, app.Height = 650;
  app.Logger = logger;
  app.LogLevel = app.LogLevelProduction = logger::LogLevel::kTrace;
  int page_requests = 0;
  app.AssetsHandler = [&](assetserver::HttpResponseWriter& writer, const assetserver::HttpRequest& request) {
    ++page_requests;
    writer.GetHeader().Set("Content-Type", "text/html; charset=utf-8");
    writer.WriteHeader(200);
    (void)writer.Write(
        "<!doctype html><html><head><title>Velmo</title></head><body><script>"
        "window.external.invoke('LPpage ' + location.href + ' ' + typeof window.frelo);"
        "</script></body></html>");
  };

  app::Host host = NewHost();
  host.Preflight = nullptr;  // the runtime check has tests of its own
  auto application = app::CreateApp(&app, host);
  ASSERT_TRUE(application) << application.error().message();
  auto frontend = std::dynamic_pointer_cast<WinFrontend>((*application)->frontend());
  ASSERT_TRUE(frontend);
  ASSERT_TRUE(frontend->Run((*application)->ctx()));
  HWND window = frontend->mainWindow()->Handle();
  EXPECT_FALSE(IsWindowVisible(window));

  // The start address, answered by the asset server through the intercepted request (with the shell's scripts
  // inserted), and the page's message through the dispatcher.
  ASSERT_TRUE(PumpUntil([&] { return logger->Has("print:page http://frelo.localhost/ object"); })) << Lines(*logger);
  EXPECT_GE(page_requests, 1);
  // The first completed navigation shows the window.
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(window) != FALSE; }));
  EXPECT_TRUE(frontend->hasStarted());

  // A script the host runs in the page.
  frontend->ExecJS("window.external.invoke('LPscript ' + (6 * 7));");
  ASSERT_TRUE(PumpUntil([&] { return logger->Has("print:script 42"); })) << Lines(*logger);

  // The other site: loaded by the web view itself, with the shell's word in its User-Agent; its messages are
  // dropped before the dispatcher, and one that is no text does not end the program either.
  const std::string other = elsewhere.url() + "/";
  frontend->ExecJS("window.location.href = '" + other + "';");
  const std::string dropped =
      "warning:Message from '" + other + "' dropped: only the application's page may reach the host";
  ASSERT_TRUE(PumpUntil([&] {
    auto lines = logger->Lines();
    return std::count(lines.begin(), lines.end(), dropped) == 3;
  })) << Lines(*logger);
  EXPECT_FALSE(logger->Has("print:elsewhere"));
  EXPECT_FALSE(logger->Has("print:elsewhere directly"));
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(agent_elsewhere.ends_with(" frelo")) << agent_elsewhere;
  }

  // Back on the application's page, its messages reach the dispatcher again.
  frontend->WindowReloadApp();
  ASSERT_TRUE(PumpUntil([&] {
    auto lines = logger->Lines();
    return std::count(lines.begin(), lines.end(), "print:page http://frelo.localhost/ object") == 2;
  })) << Lines(*logger);

  frontend->WindowClose();
  PumpUntil([] { return true; });
}

// A page whose renderer crashes leaves no window hidden, even one that would stay hidden until the application
// shows it: the user must see that something went wrong.
TEST(WebView2HostWindowsTest, ACrashedRendererShowsTheWindow) {
  if (!testing::Variable(testing::kDevToolsVariable))
    GTEST_SKIP() << "no Chromium to drive: scripts/test-windows.sh starts one and sets VELMO_WEBVIEW2_STANDIN_DEVTOOLS";
  auto logger = std::make_shared<frelo::testing::RecordingLogger>();
  options::App app;
  app.Title = "Velmo";
  app.Width = 400, app.Height = 650;
  app.Logger = logger;
  app.LogLevel = app.LogLevelProduction = logger::LogLevel::kTrace;
  app.StartHidden = true;
  app.AssetsHandler = [](assetserver::HttpResponseWriter&, const assetserver::HttpRequest&) {};

  app::Host host = NewHost();
  host.Preflight = nullptr;
  // The start address is one that crashes the page's renderer.
  auto new_frontend = host.NewFrontend;
  host.NewFrontend = [new_frontend](const app::HostParts& parts) {
    app::HostParts crashing = parts;
    crashing.ctx = parts.ctx.WithValue("starturl", std::string("chrome://crash"));
    return new_frontend(crashing);
  };
  auto application = app::CreateApp(&app, host);
  ASSERT_TRUE(application) << application.error().message();
  auto frontend = std::dynamic_pointer_cast<WinFrontend>((*application)->frontend());
  ASSERT_TRUE(frontend);
  ASSERT_TRUE(frontend->Run((*application)->ctx()));
  HWND window = frontend->mainWindow()->Handle();

  ASSERT_TRUE(PumpUntil([&] { return logger->Has("error:WebVie2wProcess failed with kind 1"); })) << Lines(*logger);
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(window) != FALSE; }));

  frontend->WindowClose();
  PumpUntil([] { return true; });
}

}  // namespace
}  // namespace frelo::winhost
