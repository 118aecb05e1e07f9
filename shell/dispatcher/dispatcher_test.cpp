/*
 * Sends page messages to a Dispatcher and checks the reply text, the error, the operations a
 * recording host saw and the lines a recording logger kept. Most tests use a spawner that runs
 * work in place, so effects can be checked as soon as ProcessMessage returns; RealTasksTest uses
 * real tasks and has to wait. Tables of Case rows go through RunCases against a single dispatcher
 * and host, so a row that changed the log level or the host would affect later rows. Further tests
 * cover the page script, error formatting, concurrent calls and the fatal log message.
 */
#include "shell/dispatcher/dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "base/platform.h"
#include "shell/runtime/runtime.h"
#include "shell/testing/recording_frontend.h"
#include "shell/testing/recording_logger.h"

namespace frelo::dispatcher {
namespace {

using base::Json;

struct Reward {
  std::string claimed_at;
  std::int64_t points = 0;
};
// The order of these two calls fixes the key order in the answer, which the Claim case compares as
// text.
Json ToJson(const Reward& r) {
  Json j = Json::object();
  base::JsonPut(j, "claimed_at", r.claimed_at);
  base::JsonPut(j, "points", r.points);
  return j;
}

// A bound object with one method of every result shape.
class Service {
 public:
  std::string AuthLink() { return "http://127.0.0.1/auth?a=1&b=<x>"; }
  std::string Echo(const std::string& text) { return "[" + text + "]"; }
  std::int64_t Add(std::int64_t a, std::int64_t b) { return a + b; }
  void Ping() {}
  base::Status Logout() { return base::Ok(); }
  // Its error belongs in the callback text while the reply's own error stays empty.
  base::Status Broken() { return base::Fail("logout failed"); }
  // A null pointer is a success without a value, so both the result and the error are null in the
  // answer.
  base::Result<std::shared_ptr<Reward>> Claim(bool empty) {
    if (empty)
      return std::shared_ptr<Reward>();
    return std::make_shared<Reward>(Reward{"2026-12-15T10:00:00Z", 25});
  }
  // Has the result type of Claim but takes the error path, so no reward may show up in the answer.
  base::Result<std::shared_ptr<Reward>> ClaimFails() { return base::Fail("pointsservice client: claimed already"); }

  // Waits until `expected` calls are inside at once (or a generous bound passes), then answers its argument.
  std::string Gate(const std::string& id) {
    std::unique_lock lock(mu);
    ++inside;
    // The peak only grows, unlike inside, which falls again as soon as the first call leaves.
    max_inside = std::max(max_inside, inside);
    cv.notify_all();
    // Waiting on the peak lets all callers leave once the last one has arrived; a wait on inside
    // could miss that moment. wait_for releases the lock, so others can enter meanwhile. If calls
    // were run one after another, the bound would pass, the peak would stay below expected and the
    // test would fail instead of hanging.
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return max_inside >= expected; });
    --inside;
    return id;
  }
  std::mutex mu;
  std::condition_variable cv;
  // With expected left at 0, Gate returns at once. A test sets it before its threads start,
  // because that write is made without the lock.
  int inside = 0, max_inside = 0, expected = 0;
};

// Binding sorts by name, which gives Add 0, AuthLink 1, Broken 2, Claim 3, ClaimFails 4, Echo 5,
// Gate 6, Logout 7 and Ping 8. The tests below use 0, 1 and 4, so a new method with an earlier
// name would shift them.
binding::BindObject ServiceObject(std::shared_ptr<Service> s) {
  return binding::Object(s, "svc", "Service")
      .Method("AuthLink", &Service::AuthLink)
      .Method("Echo", &Service::Echo)
      .Method("Add", &Service::Add)
      .Method("Ping", &Service::Ping)
      .Method("Logout", &Service::Logout)
      .Method("Broken", &Service::Broken)
      .Method("Claim", &Service::Claim)
      .Method("ClaimFails", &Service::ClaimFails)
      .Method("Gate", &Service::Gate);
}

// Runs the work before it returns, so the host's record is complete once ProcessMessage is back
// and no test has to wait.
Spawner Inline() {
  return [](std::function<void()> fn) { fn(); };
}

class DispatcherTest : public ::testing::Test {
 protected:
  // The dispatcher stores pointers to log, bindings and hub and is therefore declared after them.
  // Derived fixtures change only the spawner or the error formatter.
  explicit DispatcherTest(Spawner spawn = Inline(), options::ErrorFormatter errfmt = nullptr)
      : dispatcher(&log, &bindings, &hub, Context(), std::move(errfmt), std::move(spawn)) {
    // Registers the host with the hub, so that an emitted event such as a file drop is recorded as
    // a Notify operation.
    hub.AddFrontend(host);
  }
  // Supplies the build type that the Environment call must report.
  base::Context Context() { return base::Context().WithValue(runtime::kBuildTypeKey, std::string("production")); }

  std::shared_ptr<testing::RecordingLogger> out = std::make_shared<testing::RecordingLogger>();
  // The trace level lets the lines of all levels through, which the tables need for "LT" and "LD".
  logger::ShellLogger log{out, logger::LogLevel::kTrace};
  std::shared_ptr<Service> service = std::make_shared<Service>();
  binding::Bindings bindings{&log, {ServiceObject(service)}, {}};
  events::Events hub{&log};
  std::shared_ptr<testing::RecordingFrontend> host = std::make_shared<testing::RecordingFrontend>();
  Dispatcher dispatcher;
};

// One message with all its expected effects. An empty calls list is a check too: the host must not
// have been touched.
struct Case {
  std::string message;
  std::string result;                 // expected result text
  std::optional<std::string> error;   // expected error text (prefix when ending in "...")
  std::vector<std::string> calls;     // host operations expected, in order
  std::optional<std::string> logged;  // a line expected in the shell log
};

// Needs a dispatcher whose spawner runs work in place, since the host's operations are compared
// right after the message.
void RunCases(Dispatcher& d,
              testing::RecordingFrontend& host,
              testing::RecordingLogger& out,
              const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE("message: " + c.message);
    // The host's record grows over the whole table, so only the entries after this count belong to
    // the current case. The log is cleared instead.
    std::size_t before = host.Texts().size();
    out.Clear();
    Reply reply = d.ProcessMessage(c.message, &host);
    EXPECT_EQ(reply.result, c.result);
    // Stops here on a mismatch, because reply.error is dereferenced below. The streamed text shows
    // an error that was not expected.
    ASSERT_EQ(reply.error.has_value(), c.error.has_value()) << (reply.error ? reply.error->message() : "");
    if (c.error) {
      if (c.error->ends_with("...")) {
        // Cuts off the three dots and compares the start only: "invalid JSON..." matches any error
        // that begins with "invalid JSON".
        EXPECT_TRUE(reply.error->message().starts_with(c.error->substr(0, c.error->size() - 3)))
            << reply.error->message();
      } else {
        EXPECT_EQ(reply.error->message(), *c.error);
        // The log must repeat the whole message next to the error, in the format ProcessMessage
        // uses.
        EXPECT_TRUE(out.Has("error:process message error: " + c.message + " -> " + *c.error));
      }
    }
    std::vector<std::string> texts = host.Texts();
    // Compares the whole tail, so operations that are missing, extra or out of order all fail.
    EXPECT_EQ(std::vector<std::string>(texts.begin() + before, texts.end()), c.calls);
    if (c.logged) {
      EXPECT_TRUE(out.Has(*c.logged)) << *c.logged;
    }
  }
}

TEST_F(DispatcherTest, LogEventWindowBrowserDropAndAppMessages) {
  // Both paths contain a colon and one a space. The dispatcher may split only at the first two
  // colons after "DD:" and then at the newline, which leaves 10, 20 and two whole paths.
  const std::string drop = "DD:10:20:C:\\Users\\u\\a.txt\nD:\\b c.txt";
  std::vector<Case> cases = {
      {"", "", "No message to process", {}, {}},
      {"X1", "", "Unknown message from front end: X1", {}, {}},
      // Log messages.
      {"L", "", "Invalid Log Message: L", {}, {}},
      {"LI", "", "Invalid Log Message: LI", {}, {}},
      {"LIpage says {} hi", "", {}, {}, "info:page says {} hi"},
      {"LTt", "", {}, {}, "trace:t"},
      {"LDd", "", {}, {}, "debug:d"},
      {"LWw", "", {}, {}, "warning:w"},
      {"LEe", "", {}, {}, "error:e"},
      {"LPp", "", {}, {}, "print:p"},
      {"LXx", "", "Invalid Log Message: LXx", {}, {}},
      {"LS9", "", "Invalid Set Log Level Message: LS9", {}, {}},
      // Event messages.
      {"E", "", "Invalid Event Message: E", {}, {}},
      {"EE", "", "Invalid Event Message: EE", {}, {}},
      {"EE{bad", "", "invalid JSON...", {}, {}},
      {"EE[1]", "", "cannot use array as object", {}, {}},
      {"EQwhatever", "", {}, {}, {}},
      // Window messages.
      {"W", "", "Invalid Window Message: W", {}, {}},
      {"Ws:800:600", "", {}, {"WindowSetSize(800,600)"}, {}},
      {"Ws:abc:600", "", {}, {"WindowSetSize(0,600)"}, "error:cannot convert abc to integer!"},
      {"Ws:800", "", "Invalid Window Message: Ws:800", {}, {}},
      {"Ws", "", "Invalid Window Message: Ws", {}, {}},
      {"Wz:400:650", "", {}, {"WindowSetMinSize(400,650)"}, {}},
      {"WZ:900:900:1", "", {}, {"WindowSetMaxSize(900,900)"}, {}},
      {"Wp:-5:+7", "", {}, {"WindowSetPosition(-5,7)"}, {}},
      {"WATP:1", "", {}, {"WindowSetAlwaysOnTop(true)"}, {}},
      {"WATP:0", "", {}, {"WindowSetAlwaysOnTop(false)"}, {}},
      {"WAXY", "", {}, {}, {}},
      {"WATP:2", "", {}, {}, {}},
      {"WADT", "", {}, {"WindowSetDarkTheme()"}, {}},
      {"WALT", "", {}, {"WindowSetLightTheme()"}, {}},
      {"WASDT", "", {}, {"WindowSetSystemDefaultTheme()"}, {}},
      {"WF", "", {}, {"WindowFullscreen()"}, {}},
      {"Wf", "", {}, {"WindowUnfullscreen()"}, {}},
      {"WH", "", {}, {"WindowHide()"}, {}},
      {"WS", "", {}, {"WindowShow()"}, {}},
      {"WM", "", {}, {"WindowMaximise()"}, {}},
      {"Wm", "", {}, {"WindowMinimise()"}, {}},
      {"WU", "", {}, {"WindowUnmaximise()"}, {}},
      {"Wu", "", {}, {"WindowUnminimise()"}, {}},
      {"Wt", "", {}, {"WindowToggleMaximise()"}, {}},
      {"Wc", "", {}, {"WindowCenter()"}, {}},
      {"WR", "", {}, {"WindowReloadApp()"}, {}},
      {"WTVelmo: 2.17.0", "", {}, {"WindowSetTitle(Velmo: 2.17.0)"}, {}},
      {R"(Wr:{"r":1,"g":2,"b":3,"a":255})", "", {}, {"WindowSetBackgroundColour(1,2,3,255)"}, {}},
      {"Wr:{bad", "", "invalid JSON...", {}, {}},
      {"Wq", "", {}, {}, "error:unknown Window message: Wq"},
      // Browser messages.
      {"B", "", "Invalid Browser Message: B", {}, {}},
      {"BO", "", "Invalid Browser Message: BO", {}, {}},
      {"BO:http://127.0.0.1:1/x?a=1", "", {}, {"BrowserOpenURL(http://127.0.0.1:1/x?a=1)"}, {}},
      {"BX:u", "", {}, {}, "error:unknown Browser message: BX:u"},
      // Drop messages.
      {drop, "", {}, {R"(Notify(frelo:file-drop,[10,20,["C:\\Users\\u\\a.txt","D:\\b c.txt"]]))"}, {}},
      {"D", "", "Invalid drag and drop Message: D", {}, {}},
      {"DD:10:20", "", "Invalid drag and drop Message: DD:10:20", {}, {}},
      {"DX:1:2:p", "", "Invalid drag and drop Message: DX:1:2:p", {}, {}},
      {"DD:a:2:p", "", "Invalid x coordinate in drag and drop Message: DD:a:2:p", {}, {}},
      {"DD:1:b:p", "", "Invalid y coordinate in drag and drop Message: DD:1:b:p", {}, {}},
      // Application messages.
      {"Q", "", {}, {"Quit()"}, {}},
      {"S", "", {}, {"Show()"}, {}},
      {"H", "", {}, {"Hide()"}, {}},
  };
  // No row sets a valid log level, so the expected trace and debug lines do not depend on the
  // order of the rows.
  RunCases(dispatcher, *host, *out, cases);
}

TEST_F(DispatcherTest, CallsAnswerWithCallbackMessages) {
  // These values are what the system call rows read back through the host, such as 10 and 20 for
  // WindowGetPos.
  host->position = {10, 20};
  host->size = {400, 650};
  host->is_maximised = true;
  // Two flags, width and height, then size and physicalSize, in the order in which the expected
  // JSON writes them.
  host->screens = std::vector<frontend::Screen>{{true, true, 1920, 1080, {1920, 1080}, {3840, 2160}}};
  // Has no leading "c", since the method was not run; the same row also expects the error in the
  // reply.
  const std::string parse_error =
      R"({"result":null,"error":"error parsing arguments: received 1 arguments to method 'svc.Service.Add', )"
      R"(expected 2","callbackid":"a1"})";
  std::vector<Case> cases = {
      {R"(C{"name":"svc.Service.AuthLink","args":[],"callbackID":"svc.Service.AuthLink-1"})",
       R"(c{"result":"http://127.0.0.1/auth?a=1\u0026b=\u003cx\u003e","error":null,)"
       R"("callbackid":"svc.Service.AuthLink-1"})",
       {},
       {},
       {}},
      {R"(C{"name":"svc.Service.Ping","callbackID":"p"})",
       R"(c{"result":null,"error":null,"callbackid":"p"})",
       {},
       {},
       {}},
      {R"(C{"name":"svc.Service.Logout","args":[],"callbackID":"l"})",
       R"(c{"result":null,"error":null,"callbackid":"l"})",
       {},
       {},
       {}},
      {R"(C{"name":"svc.Service.Broken","args":[],"callbackID":"b"})",
       R"(c{"result":null,"error":"logout failed","callbackid":"b"})",
       {},
       {},
       {}},
      {R"(C{"name":"svc.Service.Claim","args":[false],"callbackID":"r"})",
       R"(c{"result":{"claimed_at":"2026-12-15T10:00:00Z","points":25},"error":null,"callbackid":"r"})",
       {},
       {},
       {}},
      {R"(C{"name":"svc.Service.Claim","args":[true],"callbackID":"r"})",
       R"(c{"result":null,"error":null,"callbackid":"r"})",
       {},
       {},
       {}},
      {R"(C{"name":"svc.Service.ClaimFails","args":[],"callbackID":"f"})",
       R"(c{"result":null,"error":"pointsservice client: claimed already","callbackid":"f"})",
       {},
       {},
       {}},
      {R"(C{"name":"svc.Service.Echo","args":[null],"callbackID":"e"})",
       R"(c{"result":"[]","error":null,"callbackid":"e"})",
       {},
       {},
       {}},
      {R"(C{"name":"svc.Service.Add","args":[1],"callbackID":"a1"})",
       parse_error,
       "error parsing arguments: received 1 arguments to method 'svc.Service.Add', expected 2",
       {},
       {}},
      {R"(C{"name":"svc.Service.Add","args":["1",2],"callbackID":"a2"})",
       R"({"result":null,"error":"error parsing arguments: cannot use string as integer","callbackid":"a2"})",
       "error parsing arguments: cannot use string as integer",
       {},
       {}},
      {R"(C{"name":"svc.Service.Nope","args":[],"callbackID":"n"})",
       "",
       "method 'svc.Service.Nope' not registered",
       {},
       {}},
      {R"(C{"name":"svc.Service.Add","args":{},"callbackID":"n"})", "", "json: field \"args\"...", {}, {}},
      {"C{bad", "", "invalid JSON...", {}, {}},
      {"C", "", "invalid JSON...", {}, {}},
      // System calls.
      {R"(C{"name":":frelo:Environment","callbackID":"env"})",
       R"(c{"result":{"buildType":"production","platform":")" + std::string(base::OsName()) +
           R"(","arch":"amd64"},"error":null,"callbackid":"env"})",
       {},
       {},
       {}},
      {R"(C{"name":":frelo:ClipboardSetText","args":[],"callbackID":"cb"})",
       R"(c{"result":false,"error":"empty argument, cannot set clipboard","callbackid":"cb"})",
       {},
       {},
       {}},
      {R"(C{"name":":frelo:ClipboardSetText","args":["hi"],"callbackID":"cb"})",
       R"(c{"result":true,"error":null,"callbackid":"cb"})",
       {},
       {"ClipboardSetText(hi)"},
       {}},
      {R"(C{"name":":frelo:ClipboardSetText","args":[5],"callbackID":"cb"})",
       R"(c{"result":false,"error":"cannot use number as string","callbackid":"cb"})",
       {},
       {},
       {}},
      {R"(C{"name":":frelo:ClipboardGetText","callbackID":"g"})",
       R"(c{"result":"","error":null,"callbackid":"g"})",
       {},
       {"ClipboardGetText()"},
       {}},
      {R"(C{"name":":frelo:WindowGetPos","callbackID":"p"})",
       R"(c{"result":{"x":10,"y":20},"error":null,"callbackid":"p"})",
       {},
       {"WindowGetPosition()"},
       {}},
      {R"(C{"name":":frelo:WindowGetSize","callbackID":"s"})",
       R"(c{"result":{"w":400,"h":650},"error":null,"callbackid":"s"})",
       {},
       {"WindowGetSize()"},
       {}},
      {R"(C{"name":":frelo:WindowIsMaximised","callbackID":"m"})",
       R"(c{"result":true,"error":null,"callbackid":"m"})",
       {},
       {"WindowIsMaximised()"},
       {}},
      {R"(C{"name":":frelo:WindowIsFullscreen","callbackID":"m"})",
       R"(c{"result":false,"error":null,"callbackid":"m"})",
       {},
       {"WindowIsFullscreen()"},
       {}},
      {R"(C{"name":":frelo:ScreenGetAll","callbackID":"sc"})",
       R"(c{"result":[{"isCurrent":true,"isPrimary":true,"width":1920,"height":1080,)"
       R"("size":{"width":1920,"height":1080},"physicalSize":{"width":3840,"height":2160}}],)"
       R"("error":null,"callbackid":"sc"})",
       {},
       {"ScreenGetAll()"},
       {}},
      {R"(C{"name":":frelo:Bogus","callbackID":"x"})",
       R"(c{"result":null,"error":"unknown systemcall message: :frelo:Bogus","callbackid":"x"})",
       {},
       {},
       {}},
      // Numbered calls follow the registration order (methods in byte order of their names).
      {R"(c{"id":0,"args":[1,2],"callbackID":"n0"})", R"(c{"result":3,"error":null,"callbackid":"n0"})", {}, {}, {}},
      {R"(c{"id":1,"args":[],"callbackID":"n1"})",
       R"(c{"result":"http://127.0.0.1/auth?a=1\u0026b=\u003cx\u003e","error":null,"callbackid":"n1"})",
       {},
       {},
       {}},
      {R"(c{"id":99,"args":[],"callbackID":"n"})", "", "method '99' not registered", {}, {}},
      {R"(c{"id":0,"args":[],"callbackID":"n"})",
       R"({"result":null,"error":"error parsing arguments: received 0 arguments to method 'svc.Service.Add', )"
       R"(expected 2","callbackid":"n"})",
       "error parsing arguments: received 0 arguments to method 'svc.Service.Add', expected 2",
       {},
       {}},
  };
  // Must run before the host's clipboard is changed below, because one row expects an empty text
  // without an error.
  RunCases(dispatcher, *host, *out, cases);

  // A host failure stays inside the callback: the result is null, the error holds the host's text
  // and the reply still starts with "c".
  host->clipboard_text = base::Fail("clipboard is empty");
  Reply reply = dispatcher.ProcessMessage(R"(C{"name":":frelo:ClipboardGetText","callbackID":"g"})", host.get());
  EXPECT_EQ(reply.result, R"(c{"result":null,"error":"clipboard is empty","callbackid":"g"})");

  // A clipboard the host could not write answers false with the host's reason, never a bare null.
  host->clipboard_set_status = base::Fail("text holds a zero character");
  reply = dispatcher.ProcessMessage(R"(C{"name":":frelo:ClipboardSetText","args":["a\u0000b"],"callbackID":"w"})",
                                    host.get());
  EXPECT_EQ(reply.result, R"(c{"result":false,"error":"text holds a zero character","callbackid":"w"})");
  // With no error in the reply, ResultScript delivers this answer without logging it as an error.
  EXPECT_FALSE(reply.error.has_value());
}

TEST_F(DispatcherTest, SetLogLevelChangesWhatIsWritten) {
  // Starts at the error level, so that "LS3" has to let more through: info lines are then written
  // and debug lines still dropped.
  log.SetLogLevel(logger::LogLevel::kError);
  EXPECT_FALSE(dispatcher.ProcessMessage("LS3", host.get()).error.has_value());
  EXPECT_EQ(log.GetLogLevel(), logger::LogLevel::kInfo);
  // Drops earlier lines, because the check below compares the complete list.
  out->Clear();
  dispatcher.ProcessMessage("LDhidden", host.get());
  dispatcher.ProcessMessage("LIshown", host.get());
  EXPECT_EQ(out->Lines(), std::vector<std::string>{"info:shown"});
}

TEST_F(DispatcherTest, PageEventsReachHostListenersAndAreNotEchoed) {
  struct Seen {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<std::vector<Json>> data;
  };
  // Shared with the listener, so the state stays alive for as long as the hub keeps the listener.
  auto seen = std::make_shared<Seen>();
  hub.On("page:event", [seen](const std::vector<Json>& data) {
    std::lock_guard lock(seen->mu);
    seen->data = data;
    seen->cv.notify_all();
  });
  Reply reply = dispatcher.ProcessMessage(R"(EE{"name":"page:event","data":["it's",1]})", host.get());
  EXPECT_FALSE(reply.error.has_value());
  {
    std::unique_lock lock(seen->mu);
    // The predicate also covers a listener that ran before the wait began, when no further
    // notification would come. After a timeout data is still empty and the comparison below fails.
    seen->cv.wait_for(lock, std::chrono::seconds(20), [&] { return seen->data.has_value(); });
    EXPECT_EQ(seen->data, (std::vector<Json>{"it's", 1}));
  }
  // The event is not echoed to the page that sent it.
  EXPECT_TRUE(host->Texts().empty());

  // "EX" removes the host's listeners of that name too.
  dispatcher.ProcessMessage("EXpage:event", host.get());
  out->Clear();
  // The trace line about missing listeners shows that "EX" took effect. The removal ran in place,
  // so it was finished before this call.
  hub.Emit("page:event", {});
  EXPECT_TRUE(out->Has("trace:No listeners for event 'page:event'"));
}

class FormatterTest : public DispatcherTest {
 protected:
  // Wraps the message in an object, which makes formatted errors easy to tell from the plain
  // strings used without a formatter.
  FormatterTest() : DispatcherTest(Inline(), [](const base::Error& err) { return Json{{"message", err.message()}}; }) {}
};

TEST_F(FormatterTest, ErrorFormatterShapesNamedCallErrorsOnly) {
  Reply named = dispatcher.ProcessMessage(R"(C{"name":"svc.Service.Broken","args":[],"callbackID":"b"})", host.get());
  EXPECT_EQ(named.result, R"(c{"result":null,"error":{"message":"logout failed"},"callbackid":"b"})");
  // Number 4 is ClaimFails. Its error stays a plain string although a formatter is set.
  Reply numbered = dispatcher.ProcessMessage(R"(c{"id":4,"args":[],"callbackID":"b"})", host.get());
  EXPECT_EQ(numbered.result, R"(c{"result":null,"error":"pointsservice client: claimed already","callbackid":"b"})");
}

TEST(ResultScriptTest, DeliveryRules) {
  auto out = std::make_shared<testing::RecordingLogger>();
  logger::ShellLogger log(out, logger::LogLevel::kTrace);

  // The callback holds quotes, a backslash and markup characters, all of which have to survive
  // being placed inside a script.
  auto script = ResultScript(log, {R"(c{"result":"<a href='x'>&\"</a>","error":null,"callbackid":"i"})", {}});
  ASSERT_TRUE(script.has_value());
  const std::string prefix = "window.frelo.Callback(", suffix = ");";
  ASSERT_TRUE(script->starts_with(prefix) && script->ends_with(suffix)) << *script;
  // These characters must be written as escapes, so none of them appears literally in the script.
  EXPECT_EQ(script->find_first_of("<>&"), std::string::npos);
  // What is left between prefix and suffix is one JSON string. Decoding it must give the callback
  // text back exactly, without its leading "c".
  auto arg = base::JsonParse(script->substr(prefix.size(), script->size() - prefix.size() - suffix.size()));
  ASSERT_TRUE(arg.has_value());
  EXPECT_EQ(arg->get<std::string>(), R"({"result":"<a href='x'>&\"</a>","error":null,"callbackid":"i"})");

  // An error is logged; a callback that comes with it is still delivered, as it is (no "c" to strip).
  script = ResultScript(log, {R"({"result":null,"error":"e","callbackid":"i"})", base::Error::New("parse failed")});
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(*script, R"(window.frelo.Callback("{\"result\":null,\"error\":\"e\",\"callbackid\":\"i\"}");)");
  EXPECT_TRUE(out->Has("error:parse failed"));

  // Three replies give no script: an error without a callback, an empty success, and text that
  // does not start with "c". The last is noted at info level.
  EXPECT_FALSE(ResultScript(log, {"", base::Error::New("method 'x' not registered")}).has_value());
  EXPECT_FALSE(ResultScript(log, {"", {}}).has_value());
  EXPECT_FALSE(ResultScript(log, {"zzz", {}}).has_value());
  EXPECT_TRUE(out->Has("info:Unknown message returned from dispatcher: zzz"));
}

class RealTasksTest : public DispatcherTest {
 protected:
  // A null spawner makes the dispatcher fall back to base::Spawn, so the tests on this fixture
  // must wait for the host's operations.
  RealTasksTest() : DispatcherTest(nullptr) {}
};

TEST_F(RealTasksTest, WindowAndBrowserWorkRunsOnTasksOfItsOwn) {
  Reply reply = dispatcher.ProcessMessage("BO:http://127.0.0.1:9/docs", host.get());
  EXPECT_FALSE(reply.error.has_value());
  // The reply may arrive before the task has run, so the test waits for the first recorded
  // operation.
  auto calls = host->WaitForCalls(1);
  // Guards the index below in case the wait ended without an operation.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "BrowserOpenURL(http://127.0.0.1:9/docs)");
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());

  // "Q" calls the host on the dispatching task.
  dispatcher.ProcessMessage("Q", host.get());
  calls = host->WaitForCalls(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].text, "Quit()");
  // Quit skips the spawner, so it is recorded with the thread of this test.
  EXPECT_EQ(calls[1].thread, std::this_thread::get_id());
}

TEST_F(RealTasksTest, ConcurrentCallsOfOneMethodKeepTheirCallbackIds) {
  constexpr int kCalls = 16;
  // Gate holds every call back until all 16 are inside, which can happen only if the dispatcher
  // lets them run side by side.
  service->expected = kCalls;
  // Sized in advance, so each thread writes an element of its own and the vector is not
  // reallocated; no lock is needed.
  std::vector<Reply> replies(kCalls);
  std::vector<std::thread> tasks;
  for (int i = 0; i < kCalls; ++i) {
    // i is captured by value because the loop changes it while the threads run.
    tasks.emplace_back([&, i] {
      std::string id = "svc.Service.Gate-" + std::to_string(i);
      replies[i] = dispatcher.ProcessMessage(
          R"(C{"name":"svc.Service.Gate","args":["value-)" + std::to_string(i) + R"("],"callbackID":")" + id + "\"}",
          host.get());
    });
  }
  // Joining first makes it safe to read the replies and max_inside without a lock.
  for (auto& t : tasks)
    t.join();
  // Every call was inside the method at the same time: no lock is held while calling.
  EXPECT_EQ(service->max_inside, kCalls);
  for (int i = 0; i < kCalls; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(replies[i].error.has_value());
    // Each answer must pair its own value with its own id: call 3 gives "value-3" with
    // "svc.Service.Gate-3". A mix-up between concurrent calls would show here.
    EXPECT_EQ(replies[i].result, R"(c{"result":"value-)" + std::to_string(i) +
                                     R"(","error":null,"callbackid":"svc.Service.Gate-)" + std::to_string(i) + "\"}");
  }
}

}  // namespace
}  // namespace frelo::dispatcher

namespace frelo::dispatcher {
namespace {

// The message is sent in a child process, which must end with code 1 and write the text to stderr.
// The logger is set to the error level, and the fatal line must still be written. The bar is
// escaped because the expected text is a regular expression.
TEST(DispatcherDeathTest, FatalLogFromThePageEndsTheProcess) {
  EXPECT_EXIT(
      {
        logger::ShellLogger log(std::make_shared<logger::DefaultLogger>(), logger::LogLevel::kError);
        binding::Bindings bindings(&log, {}, {});
        events::Events hub(&log);
        Dispatcher d(&log, &bindings, &hub, base::Context(), nullptr);
        testing::RecordingFrontend host;
        d.ProcessMessage("LFpage gave up", &host);
      },
      ::testing::ExitedWithCode(1), "FAT \\| page gave up");
}

}  // namespace
}  // namespace frelo::dispatcher
