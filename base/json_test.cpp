/*
 * Checks the escaping writer, the float text, record reading and writing, and the nesting limit.
 * Two sample records, one nested in the other, supply the FromJson and ToJson functions that the
 * header's templates look up. Reading therefore runs from JsonUnmarshal through JsonField to
 * JsonGet, and back into the inner record's FromJson for each vector element. Most expectations
 * are literal text, so a changed error wording or key order fails here.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace base {
namespace {

struct Inner {
  std::string name;
};
Status FromJson(const Json& j, Inner& out) {
  return JsonField(j, "name", out.name);
}
Json ToJson(const Inner& in) {
  Json j = Json::object();
  JsonPut(j, "name", in.name);
  return j;
}

// The defaults "keep" and 7 differ from empty values, so a test can tell a field left alone from
// one that was cleared.
struct Record {
  std::string text = "keep";
  int count = 7;
  float ratio = 0;
  std::optional<bool> flag;
  std::vector<Inner> items;
};
// Fields are written straight into `out`, so those read before a failing one keep their new
// values.
Status FromJson(const Json& j, Record& out) {
  TRY(JsonField(j, "text", out.text));
  TRY(JsonField(j, "count", out.count));
  TRY(JsonField(j, "ratio", out.ratio));
  TRY(JsonField(j, "flag", out.flag));
  TRY(JsonField(j, "items", out.items));
  return Ok();
}
// The JSON type keeps insertion order, so the order of these calls is the key order that the tests
// compare.
Json ToJson(const Record& r) {
  Json j = Json::object();
  JsonPut(j, "text", r.text);
  JsonPut(j, "count", r.count);
  JsonPut(j, "ratio", r.ratio);
  JsonPut(j, "flag", r.flag);
  JsonPut(j, "items", r.items);
  return j;
}

TEST(JsonTest, MarshalEscapesHtmlCharacters) {
  Json j = Json::object();
  j["a"] = "<b> & </b>\xE2\x80\xA8";
  j["z"] = 1;
  EXPECT_EQ(JsonMarshal(j), R"({"a":"\u003cb\u003e \u0026 \u003c/b\u003e\u2028","z":1})");
}

TEST(JsonTest, FloatsInShortestForm) {
  struct Case {
    float in;
    const char* text;
  } cases[] = {{0.1f, "0.1"},   {5.0f, "5"},       {1234.5f, "1234.5"},
               {1e-7f, "1e-7"}, {-2.25f, "-2.25"}, {3.4e21f, "3.4e+21"}};
  // 1e-7 lies below 1e-6 and 3.4e21 above 1e21, so both take the exponent form, and only the first
  // has a leading exponent zero to lose.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatFloat32(c.in), c.text);
  }
  Json j = Json::object();
  j["v"] = JsonFloat32(0.1f);
  j["w"] = JsonFloat32(12.0f);
  EXPECT_EQ(JsonMarshal(j), R"({"v":0.1,"w":12})");
}

TEST(JsonTest, StrictReading) {
  Record r;
  ASSERT_TRUE(JsonUnmarshal(R"({"count":3,"extra":{"x":1},"text":null,"ratio":0.5,"flag":true,
                                "items":[{"name":"a"},{"name":"b","other":1}]})",
                            r));
  EXPECT_EQ(r.text, "keep");  // null leaves the field as it was
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.ratio, 0.5f);
  EXPECT_EQ(r.flag, true);
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[1].name, "b");
  // The unknown keys "extra" and "other" were skipped on reading, so they are missing from the
  // text written back.
  EXPECT_EQ(JsonMarshal(ToJson(r)),
            R"({"text":"keep","count":3,"ratio":0.5,"flag":true,"items":[{"name":"a"},{"name":"b"}]})");

  struct Case {
    const char* in;
    const char* err;
  } cases[] = {
      {R"({"count":"3"})", "json: field \"count\": cannot use string as integer"},
      {R"({"count":1.5})", "json: field \"count\": cannot use number as integer"},
      {R"({"count":99999999999})", "json: field \"count\": cannot use number as integer in range"},
      {R"({"items":{}})", "json: field \"items\": cannot use object as array"},
      {R"({"items":[{"name":1}]})", "json: field \"items\": json: field \"name\": cannot use number as string"},
      {R"([1])", "cannot use array as object"},
  };
  // 99999999999 parses as an integer but exceeds the int maximum of 2147483647, so it gets the
  // range message, while 1.5 is no integer at all. An error inside an item is wrapped once per
  // level, and a top-level array fails before any key is known.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Record rec;
    auto st = JsonUnmarshal(c.in, rec);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), c.err);
  }
  Record rec;
  auto bad = JsonUnmarshal("{\"count\":", rec);
  ASSERT_FALSE(bad.has_value());
  // Only the prefix is compared, because the reason after it is the library's wording.
  EXPECT_TRUE(bad.error().message().starts_with("invalid JSON: ")) << bad.error().message();
}

// `depth` levels of objects and arrays in turn around a number: {"k":[{"k":[ ... 1 ... ]}]}.
std::string Nested(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += i % 2 == 0 ? "{\"k\":" : "[";
    close += i % 2 == 0 ? "}" : "]";
  }
  // The closers were collected in opening order and the innermost must come first. Each is one
  // character, so reversing the string is enough: depth 3 gives {"k":[{"k":1}]}.
  std::reverse(close.begin(), close.end());
  return open + "1" + close;
}

TEST(JsonTest, RefusesNestingDeeperThanTheLimit) {
  auto at_limit = JsonParse(Nested(kMaxJsonDepth));
  ASSERT_TRUE(at_limit.has_value()) << at_limit.error().message();
  // Walks down in the same alternation as Nested, objects at even levels and arrays at odd ones.
  // Reaching the 1 after 512 steps shows that the whole value was built.
  const Json* inner = &*at_limit;
  for (int i = 0; i < kMaxJsonDepth; ++i)
    inner = i % 2 == 0 ? &(*inner)["k"] : &(*inner)[0];
  EXPECT_EQ(*inner, 1);

  // Brackets inside strings, escaped quotes among them, are text and do not count.
  std::string quoted = "[\"\\\"" + std::string(2 * kMaxJsonDepth, '[') + "\"]";
  // If the scan took the escaped quote for the end of the string, the 1024 brackets after it would
  // count and the text would be refused. The decoded string is that one quote plus the brackets.
  auto text = JsonParse(quoted);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_EQ((*text)[0].get<std::string>().size(), 1 + 2 * static_cast<size_t>(kMaxJsonDepth));

  // The number is written out, so changing kMaxJsonDepth means changing this text too.
  const std::string refused = "invalid JSON: nested deeper than 512 levels";
  auto over = JsonParse(Nested(kMaxJsonDepth + 1));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), refused);

  // A 200 KB message nested 100,000 deep, and one cut off before its closing brackets: an error, not a crash.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The cut-off text gets the depth error and not a syntax error, because the scan stops at the
  // 513th bracket, long before the missing end.
  for (const std::string& in : {deep, deep.substr(0, 100000)}) {
    auto res = JsonParse(in);
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error().message(), refused);
    Record rec;
    auto st = JsonUnmarshal("{\"items\":" + in + "}", rec);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), refused);
  }
}

}  // namespace
}  // namespace base
