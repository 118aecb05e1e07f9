/*
 * Checks the host's portable decisions by calling them with literal inputs and comparing whole
 * results, with no window or web view involved. Functions with many input shapes are driven by a
 * table of cases walked in a loop, where a scoped trace names the failing row; the others use
 * single expectations. Each test builds its own options and inputs, so the tests can run in any
 * order.
 */
#include "shell/host/windows/webview2_host.h"

#include <gtest/gtest.h>

namespace frelo::winhost {
namespace {

TEST(WebView2HostTest, BrowserArgumentsFollowTheOptions) {
  options::App app;
  // Default options already yield an argument, because website detection has to be switched on for
  // the feature to leave the disabled list.
  EXPECT_EQ(BrowserArguments(app), (std::vector<std::string>{"--disable-features=msSmartScreenProtection"}));
  app.EnableFraudulentWebsiteDetection = true;
  EXPECT_TRUE(BrowserArguments(app).empty());

  app.EnableFraudulentWebsiteDetection = false;
  // The Windows options must exist before their fields are set through the pointer.
  app.Windows = std::make_shared<options::WindowsOptions>();
  app.Windows->WebviewGpuIsDisabled = true;
  app.Windows->WebviewDisableRendererCodeIntegrity = true;
  auto arguments = BrowserArguments(app);
  // The comparison covers order too: the plain switch comes first, and both features share one
  // switch in the order they were collected.
  EXPECT_EQ(arguments, (std::vector<std::string>{"--disable-gpu",
                                                 "--disable-features=msSmartScreenProtection,RendererCodeIntegrity"}));
  EXPECT_EQ(JoinArguments(arguments), "--disable-gpu --disable-features=msSmartScreenProtection,RendererCodeIntegrity");
}

TEST(WebView2HostTest, UserDataFolderIsConfiguredOrNamedLikeTheProgramInAppData) {
  // This folder has no trailing separator and the next one has; both must end up with exactly one
  // before the program's name.
  EXPECT_EQ(UserDataFolder("", "C:\\Users\\u\\AppData\\Roaming", "app.exe"), "C:\\Users\\u\\AppData\\Roaming\\app.exe");
  EXPECT_EQ(UserDataFolder("", "C:\\Data\\", "app.exe"), "C:\\Data\\app.exe");
  EXPECT_EQ(UserDataFolder("D:\\web", "C:\\Data", "app.exe"), "D:\\web");
}

TEST(WebView2HostTest, OnlyTheStartSchemeAndHostGoToTheAssetServer) {
  // The start URL names no port, so the 8080 row differs in its host text alone, while path, query
  // and fragment play no part.
  const std::string start = "http://frelo.localhost/";
  struct Case {
    const char* uri;
    bool asset;
  } cases[] = {
      {"http://frelo.localhost/", true},
      {"http://frelo.localhost/assets/index-3f.js?v=1#x", true},
      {"https://frelo.localhost/", false},
      {"http://elsewhere.localhost/assets/index-3f.js", false},
      {"http://frelo.localhost:8080/", false},
      {"http://127.0.0.1:5173/", false},
      {"data:text/html,x", false},
      {"%%", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(HasStartSchemeAndHost(c.uri, start), c.asset);
  }
  // A start URL with the asset server's port asks for that port.
  EXPECT_TRUE(HasStartSchemeAndHost("http://frelo.localhost:34115/x", "http://frelo.localhost:34115/"));
  // The reverse also holds: a request without a port does not match a start URL that has one.
  EXPECT_FALSE(HasStartSchemeAndHost("http://frelo.localhost/x", "http://frelo.localhost:34115/"));
}

TEST(WebView2HostTest, OnlyTheStartOriginMayPostMessages) {
  // With no port written, the start counts as port 80. The row with "FRELO.localhost:80" therefore
  // matches after lowering and port filling, whereas the longer name that merely begins with the
  // start's host does not.
  const std::string start = "http://frelo.localhost/";
  struct Case {
    const char* sender;
    bool accepted;
  } cases[] = {
      {"http://frelo.localhost/", true},
      {"http://frelo.localhost/#/home", true},
      {"http://FRELO.localhost:80/login", true},
      {"https://frelo.localhost/", false},
      {"http://frelo.localhost:8080/", false},
      {"http://localhost:4444/realms/velmo/protocol/openid-connect/auth?client_id=x", false},
      {"http://frelo.localhost.evil.example/", false},
      {"data:text/html,<script>", false},
      {"about:blank", false},
      {"", false},
  };
  // The blank and empty senders are in the table because a message may only be accepted when both
  // addresses parse and agree.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sender);
    EXPECT_EQ(IsStartOrigin(c.sender, start), c.accepted);
  }
}

TEST(WebView2HostTest, PageMessagesAreRouted) {
  using R = PageMessageRoute;
  // Rows that give only a kind leave the hit test at 0, and the defaulted equality compares both
  // fields, so a stray code on another route would fail.
  struct Case {
    const char* text;
    R route;
  } cases[] = {
      {"drag", {R::kDrag}},
      {"runtime:ready", {R::kRuntimeReady}},
      {"resize:w-resize", {R::kResize, 10}},
      {"resize:e-resize", {R::kResize, 11}},
      {"resize:n-resize", {R::kResize, 12}},
      {"resize:nw-resize", {R::kResize, 13}},
      {"resize:ne-resize", {R::kResize, 14}},
      {"resize:s-resize", {R::kResize, 15}},
      {"resize:sw-resize", {R::kResize, 16}},
      {"resize:se-resize", {R::kResize, 17}},
      {"resize:middle", {R::kResize, 0}},
      {"resize:", {R::kResize, 0}},
      {"resize:se-resize:x", {R::kUnknown}},
      {"resiz", {R::kDispatch}},
      {"dragging", {R::kDispatch}},
      {"C{\"name\":\"main.App.Greet\"}", {R::kDispatch}},
  };
  // The last rows fix the boundaries: an unlisted or empty edge is still a resize with code 0, a
  // second colon makes it unknown, and near misses such as "resiz" go to the dispatcher.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RoutePageMessage(c.text), c.route);
  }
}

TEST(WebView2HostTest, RuntimeReadyHandsTheStylePropertiesOver) {
  options::App app;
  app.CSSDragProperty = "--frelo-draggable";
  app.CSSDragValue = "drag";
  // No drag and drop options are set here, so the drop call is still written, with two empty
  // strings.
  EXPECT_EQ(RuntimeReadyScript(app),
            "window.frelo.setCSSDragProperties('--frelo-draggable', 'drag');\n"
            "window.frelo.setCSSDropProperties('', '');");
}

TEST(WebView2HostTest, FileDropMessages) {
  std::vector<std::string> two = {"C:\\a.txt", "C:\\b c.png"};
  // The paths are joined by line breaks, which leaves the space in the second file name
  // unambiguous.
  EXPECT_EQ(FileDropMessage("file:drop:120:45", two, true), "DD:120:45:C:\\a.txt\nC:\\b c.png");
  // A lone coordinate is dropped rather than kept as x, since there is no colon to split at.
  EXPECT_EQ(FileDropMessage("file:drop:120", two, true), "DD:0:0:C:\\a.txt\nC:\\b c.png");
  EXPECT_EQ(FileDropMessage("file:drop", {}, true), "DD:0:0:");
  // Only the first colon after the prefix splits: x is "1" and y is "2:3".
  EXPECT_EQ(FileDropMessage("file:drop:1:2:3", {"x"}, true), "DD:1:2:3:x");
  EXPECT_EQ(FileDropMessage("file:drop:120:45", two, false), std::nullopt);
  // Eight characters fail the length check; the next text is long enough but fails on its prefix.
  EXPECT_EQ(FileDropMessage("file:dro", two, true), std::nullopt);
  EXPECT_EQ(FileDropMessage("file:dump:1:2", two, true), std::nullopt);
}

TEST(WebView2HostTest, BackgroundIsOpaqueOrTransparent) {
  // 128 and 1 are partial values and both round up to 255; only 0 stays 0 unless transparency is
  // requested.
  EXPECT_EQ(BackgroundAlpha(128, false), 255);
  EXPECT_EQ(BackgroundAlpha(1, false), 255);
  EXPECT_EQ(BackgroundAlpha(255, false), 255);
  EXPECT_EQ(BackgroundAlpha(0, false), 0);
  EXPECT_EQ(BackgroundAlpha(255, true), 0);
}

TEST(WebView2HostTest, KeyPresses) {
  // The F12 rows remove developer tools, Shift and Control one at a time, and each falls back to
  // posting the key instead of being swallowed. The kNone rows cover a repeat and both key-up
  // kinds, the last with every developer tools condition met, so the kind must be tested first.
  struct Case {
    int kind;
    bool was_down;
    unsigned key;
    bool devtools, control, shift;
    KeyAction action;
  } cases[] = {
      {0, false, 123, true, true, true, KeyAction::kOpenDevTools},
      {2, false, 123, true, true, true, KeyAction::kOpenDevTools},
      {0, false, 123, false, true, true, KeyAction::kPostKeyDown},
      {0, false, 123, true, true, false, KeyAction::kPostKeyDown},
      {0, false, 123, true, false, true, KeyAction::kPostKeyDown},
      {0, false, 'A', true, true, true, KeyAction::kPostKeyDown},
      {0, true, 'A', false, false, false, KeyAction::kNone},
      {1, false, 'A', false, false, false, KeyAction::kNone},
      {3, false, 123, true, true, true, KeyAction::kNone},
  };
  for (const Case& c : cases) {
    // The rows have no name, so the trace spells out their inputs.
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.was_down << " " << c.key << " " << c.devtools << c.control
                                    << c.shift);
    EXPECT_EQ(AcceleratorKeyAction(c.kind, c.was_down, c.key, c.devtools, c.control, c.shift), c.action);
  }
}

}  // namespace
}  // namespace frelo::winhost
