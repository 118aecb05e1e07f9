/*
 * Checks how the methods of a C++ object are registered under names and numbers, described as
 * JSON, and called with JSON arguments. A fixture binds one Bridge, leaves out its Startup method,
 * and shares the object with the test so that side effects can be seen. A call takes two steps:
 * ParseArgs turns JSON values into typed ones and Call consumes them, so conversion errors and
 * method errors are tested apart. The last two tests bind a null object, which gives an error
 * status from Add but ends the process when given to the constructor.
 */
#include "shell/binding/binding.h"

#include <gtest/gtest.h>

#include "shell/testing/recording_logger.h"

namespace frelo::binding {
namespace {

using base::Json;

struct Reward {
  std::string claimed_at;
  std::int64_t points = 0;
};
// TRY leaves at the first field that fails, so the fields after it keep their earlier values. An
// absent key keeps the default and an unknown key is ignored; the Double cases below rely on both.
base::Status FromJson(const Json& j, Reward& r) {
  TRY(base::JsonField(j, "claimed_at", r.claimed_at));
  TRY(base::JsonField(j, "points", r.points));
  return base::Ok();
}
Json ToJson(const Reward& r) {
  Json j = Json::object();
  base::JsonPut(j, "claimed_at", r.claimed_at);
  base::JsonPut(j, "points", r.points);
  return j;
}

// One method of every result shape.
class Bridge {
 public:
  std::string AuthLink() { return "http://127.0.0.1/auth"; }
  std::string Echo(const std::string& text) const { return "[" + text + "]"; }
  // The const and noexcept qualifiers differ among these methods, so binding them also checks that
  // Method accepts each form of member pointer.
  std::int64_t Add(std::int64_t a, std::int64_t b) const noexcept { return a + b; }
  void Ping() noexcept { ++pings; }
  base::Status Logout(bool fail) {
    if (fail)
      return base::Fail("logout failed");
    return base::Ok();
  }
  // A null pointer counts as success and must come out as JSON null with no error, which keeps
  // "none" apart from "fail".
  base::Result<std::shared_ptr<Reward>> Claim(std::string mode) {
    if (mode == "fail")
      return base::Fail("pointsservice client: status 500");
    if (mode == "none")
      return std::shared_ptr<Reward>();
    return std::make_shared<Reward>(Reward{"2026-12-15", 25});
  }
  // Takes and returns the struct by value, so one call runs both FromJson and ToJson.
  Reward Double(Reward r) {
    r.points *= 2;
    return r;
  }
  void Startup() {}

  // Ping answers null whether or not it does anything, so this count is the only sign that the
  // call reached the object.
  int pings = 0;
};

BindObject BridgeObject(std::shared_ptr<Bridge> b) {
  // Declared out of order on purpose: registration sorts by name.
  return Object(b, "jsbridge", "jsbridge")
      .Method("Logout", &Bridge::Logout)
      .Method("AuthLink", &Bridge::AuthLink)
      .Method("Echo", &Bridge::Echo)
      .Method("Claim", &Bridge::Claim)
      .Method("Add", &Bridge::Add)
      .Method("Ping", &Bridge::Ping)
      .Method("Double", &Bridge::Double)
      .Method("Startup", &Bridge::Startup);
}

class BindingTest : public ::testing::Test {
 protected:
  // Runs both steps of a call. It uses EXPECT with an explicit return because ASSERT returns no
  // value and so cannot be used here. The streamed error() is evaluated only when the expectation
  // fails, that is, only when there is an error to read.
  CallResult Invoke(const std::string& name, const std::vector<Json>& args) {
    const BoundMethod* m = bindings.db().GetMethod(name);
    EXPECT_NE(m, nullptr) << name;
    if (m == nullptr)
      return {};
    auto values = m->ParseArgs(args);
    EXPECT_TRUE(values.has_value()) << values.error().message();
    if (!values)
      return {};
    return m->Call(*values);
  }

  // Members are initialised in this order, and it matters: log takes out, and bindings takes the
  // address of log and a copy of bridge.
  std::shared_ptr<testing::RecordingLogger> out = std::make_shared<testing::RecordingLogger>();
  logger::ShellLogger log{out, logger::LogLevel::kError};
  std::shared_ptr<Bridge> bridge = std::make_shared<Bridge>();
  // The third argument names the methods to leave out, so Startup is listed by BridgeObject and
  // still not bound.
  Bindings bindings{&log, {BridgeObject(bridge)}, {MethodIdentity::Of(&Bridge::Startup)}};
};

TEST_F(BindingTest, DescriptionListsMethodsInByteOrderWithTheirTypes) {
  auto json = bindings.ToJSON();
  ASSERT_TRUE(json.has_value());
  auto parsed = base::JsonParse(*json);
  ASSERT_TRUE(parsed.has_value());
  const Json& methods = (*parsed)["jsbridge"]["jsbridge"];
  std::vector<std::string> names;
  for (auto it = methods.begin(); it != methods.end(); ++it)
    names.push_back(it.key());
  // The exempted hook method is not bound.
  EXPECT_EQ(names, (std::vector<std::string>{"Add", "AuthLink", "Claim", "Double", "Echo", "Logout", "Ping"}));
  EXPECT_EQ(methods["AuthLink"].dump(), R"({"name":"jsbridge.jsbridge.AuthLink","outputs":[{"type":"string"}]})");
  EXPECT_EQ(methods["Ping"].dump(), R"({"name":"jsbridge.jsbridge.Ping"})");
  // "name" comes before "inputs", so Json keeps insertion order. The sorted names checked above
  // therefore come from the binding code and not from the JSON container.
  EXPECT_EQ(methods["Add"].dump(), R"({"name":"jsbridge.jsbridge.Add","inputs":[{"type":"int64"},{"type":"int64"}],)"
                                   R"("outputs":[{"type":"int64"}]})");
  EXPECT_EQ(methods["Logout"]["outputs"].dump(), R"([{"type":"error"}])");
  EXPECT_EQ(methods["Claim"]["outputs"][1].dump(), R"({"type":"error"})");
  // Only the leading '*' of a pointer type is compared; the rest of the type text is left open.
  EXPECT_EQ(methods["Claim"]["outputs"][0]["type"].get<std::string>().front(), '*');
  EXPECT_EQ(bindings.db().GetMethod("jsbridge.jsbridge.Startup"), nullptr);
}

TEST_F(BindingTest, NumbersFollowRegistrationOrder) {
  std::vector<std::string> names;
  // The loop stops at the first null, so this also checks that numbers run from 0 without gaps.
  // Seven methods take 0 to 6, and Startup uses up no number.
  for (std::int64_t i = 0; const BoundMethod* m = bindings.db().GetObfuscatedMethod(i); ++i)
    names.push_back(m->Name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"jsbridge.jsbridge.Add", "jsbridge.jsbridge.AuthLink", "jsbridge.jsbridge.Claim",
                                      "jsbridge.jsbridge.Double", "jsbridge.jsbridge.Echo", "jsbridge.jsbridge.Logout",
                                      "jsbridge.jsbridge.Ping"}));
  EXPECT_EQ(bindings.db().GetObfuscatedMethod(-1), nullptr);
}

// Traced for Double: {"points":4,"extra":true} drops the unknown key, keeps claimed_at empty and
// doubles 4 to 8.
TEST_F(BindingTest, ResultShapes) {
  struct Case {
    std::string method;
    std::vector<Json> args;
    Json result;
    // A void method, a null pointer and a failure all give a null result, so the error is what
    // tells them apart.
    std::optional<std::string> error;
  } cases[] = {
      {"jsbridge.jsbridge.AuthLink", {}, "http://127.0.0.1/auth", std::nullopt},
      {"jsbridge.jsbridge.Add", {2, 40}, 42, std::nullopt},
      {"jsbridge.jsbridge.Ping", {}, nullptr, std::nullopt},
      {"jsbridge.jsbridge.Logout", {false}, nullptr, std::nullopt},
      {"jsbridge.jsbridge.Logout", {true}, nullptr, "logout failed"},
      {"jsbridge.jsbridge.Claim", {"ok"}, Json::parse(R"({"claimed_at":"2026-12-15","points":25})"), std::nullopt},
      {"jsbridge.jsbridge.Claim", {"none"}, nullptr, std::nullopt},
      {"jsbridge.jsbridge.Claim", {"fail"}, nullptr, "pointsservice client: status 500"},
      {"jsbridge.jsbridge.Double",
       {Json::parse(R"({"points":4,"extra":true})")},
       Json::parse(R"({"claimed_at":"","points":8})"),
       std::nullopt},
      // A null argument leaves the zero value.
      {"jsbridge.jsbridge.Echo", {nullptr}, "[]", std::nullopt},
      {"jsbridge.jsbridge.Double", {nullptr}, Json::parse(R"({"claimed_at":"","points":0})"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + Json(c.args).dump());
    CallResult r = Invoke(c.method, c.args);
    EXPECT_EQ(r.result, c.result);
    // ASSERT is needed here: past it, an expected error means that r.error holds a value and may
    // be dereferenced.
    ASSERT_EQ(r.error.has_value(), c.error.has_value());
    if (c.error) {
      EXPECT_EQ(r.error->message(), *c.error);
    }
  }
  EXPECT_EQ(bridge->pings, 1);
}

// The count is checked before the types, so Add with one argument reports the count. A failure
// inside a struct argument is prefixed with the name of its field.
TEST_F(BindingTest, ArgumentConversionErrors) {
  struct Case {
    std::string method;
    std::vector<Json> args;
    std::string error;
  } cases[] = {
      {"jsbridge.jsbridge.AuthLink", {1}, "received 1 arguments to method 'jsbridge.jsbridge.AuthLink', expected 0"},
      {"jsbridge.jsbridge.Add", {1}, "received 1 arguments to method 'jsbridge.jsbridge.Add', expected 2"},
      {"jsbridge.jsbridge.Add", {1, "2"}, "cannot use string as integer"},
      {"jsbridge.jsbridge.Echo", {true}, "cannot use bool as string"},
      {"jsbridge.jsbridge.Double",
       {Json::parse(R"({"points":"many"})")},
       "json: field \"points\": cannot use string as integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + Json(c.args).dump());
    const BoundMethod* m = bindings.db().GetMethod(c.method);
    ASSERT_NE(m, nullptr);
    auto values = m->ParseArgs(c.args);
    ASSERT_FALSE(values.has_value());
    EXPECT_EQ(values.error().message(), c.error);
  }
  const BoundMethod* add = bindings.db().GetMethod("jsbridge.jsbridge.Add");
  // Skips ParseArgs to show that Call checks the count by itself, with its own wording. The value
  // is an explicit int64, the type Add takes.
  CallResult r = add->Call({std::any(std::int64_t{1})});
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->message(), "jsbridge.jsbridge.Add takes 2 inputs. Received 1");
}

TEST(BindingAddTest, MissingObjectIsRejected) {
  auto out = std::make_shared<testing::RecordingLogger>();
  logger::ShellLogger log(out, logger::LogLevel::kError);
  Bindings bindings(&log, {}, {});
  // The pointer is null but still typed as Bridge, so Method accepts &Bridge::Ping and the refusal
  // comes from Add.
  auto st = bindings.Add(Object(std::shared_ptr<Bridge>(), "jsbridge", "jsbridge").Method("Ping", &Bridge::Ping));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "cannot bind value to app: not a pointer to a struct.");
}

// EXPECT_EXIT runs the block in a child process and matches its stderr, hence the DefaultLogger
// instead of a recording one. The bar is escaped because the expected text is a regular
// expression.
TEST(BindingDeathTest, BindingFailureEndsTheProcess) {
  EXPECT_EXIT(
      {
        logger::ShellLogger log(std::make_shared<logger::DefaultLogger>(), logger::LogLevel::kError);
        Bindings bindings(&log, {Object(std::shared_ptr<Bridge>(), "jsbridge", "jsbridge")}, {});
      },
      ::testing::ExitedWithCode(1),
      "FAT \\| Error during binding: cannot bind value to app: not a pointer to a struct.");
}

}  // namespace
}  // namespace frelo::binding
