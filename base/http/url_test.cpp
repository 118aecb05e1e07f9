/*
 * Checks encoding, decoding, parsing and reference resolution through the public functions,
 * largely with tables of inputs and expected texts. Failures are compared by their full message,
 * so the wording of errors is fixed here too. Round trips tie the functions together: encoded
 * output is parsed back, escaped text is unescaped, and resolved URLs are mostly compared in their
 * String form. The table loops use SCOPED_TRACE to name the input that failed.
 */
#include "base/http/url.h"

#include <gtest/gtest.h>

namespace base::http {
namespace {

TEST(UrlTest, FormEncodingSortsKeysAndEscapesValues) {
  Values v;
  v.Set("state", "0123abcd");
  v.Set("scope", "openid profile email");
  v.Set("redirect_uri", "http://localhost:0/callback");
  v.Set("response_type", "code");
  v.Set("client_id", "desktop-app");
  EXPECT_EQ(v.Encode(),
            "client_id=desktop-app&redirect_uri=http%3A%2F%2Flocalhost%3A0%2Fcallback&response_type=code"
            "&scope=openid+profile+email&state=0123abcd");

  Values multi;
  multi.Add("b", "2");
  multi.Add("a&b", "x=y");
  multi.Add("b", "1");
  // Keys sort by their unescaped text and are escaped afterwards, so "a&b" comes before "b"; the
  // values of "b" keep the order added, 2 before 1.
  EXPECT_EQ(multi.Encode(), "a%26b=x%3Dy&b=2&b=1");

  Values back;
  // Stops the test on failure, because at("b") below throws when the key is missing.
  ASSERT_TRUE(ParseQuery(multi.Encode() + "&c=%E2%9C%93+ok", back));
  EXPECT_EQ(back.Get("a&b"), "x=y");
  EXPECT_EQ(back.fields().at("b"), (std::vector<std::string>{"2", "1"}));
  EXPECT_EQ(back.Get("c"), "\u2713 ok");

  Values partial;
  // The bad field sits between two good ones, so finding "c" shows that parsing goes on after the
  // first error.
  auto st = ParseQuery("a=1&b=%zz&c=3", partial);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "invalid URL escape \"%zz\"");
  EXPECT_EQ(partial.Get("a"), "1");
  EXPECT_EQ(partial.Get("c"), "3");
}

TEST(UrlTest, Escaping) {
  struct Case {
    std::string in, query, path;
  } cases[] = {
      {"plain-._~09AZaz", "plain-._~09AZaz", "plain-._~09AZaz"},
      {"a b", "a+b", "a%20b"},
      {"a/b?c#d", "a%2Fb%3Fc%23d", "a%2Fb%3Fc%23d"},
      {"x&y=z+1:@", "x%26y%3Dz%2B1%3A%40", "x&y=z+1:@"},
      {"\xc3\xa9%", "%C3%A9%25", "%C3%A9%25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(QueryEscape(c.in), c.query);
    EXPECT_EQ(PathEscape(c.in), c.path);
    // Each decoder must undo its own encoder. The last case ends in a bare "%", which comes back
    // only because it was written as "%25".
    EXPECT_EQ(QueryUnescape(c.query).value(), c.in);
    EXPECT_EQ(PathUnescape(c.path).value(), c.in);
  }
}

// Queries and paths decode the same escapes; only a query reads "+" as a space. A malformed escape is named in the
// error, whichever part of the text it is in.
TEST(UrlTest, Unescaping) {
  struct Case {
    std::string in, query, path;  // the decoded texts, or the error
  } cases[] = {
      {"/a%2Fb%20c", "/a/b c", "/a/b c"},
      {"a+b%2B", "a b+", "a+b+"},
      {"%e2%9c%93%41", "\u2713A", "\u2713A"},
      {"", "", ""},
      {"a%zzb", "invalid URL escape \"%zz\"", "invalid URL escape \"%zz\""},
      {"ok%41%4", "invalid URL escape \"%4\"", "invalid URL escape \"%4\""},
      {"%", "invalid URL escape \"%\"", "invalid URL escape \"%\""},
      {"%g1%41", "invalid URL escape \"%g1\"", "invalid URL escape \"%g1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto query = QueryUnescape(c.in);
    // One comparison covers both outcomes, so an unexpected success or failure shows up as a
    // differing text.
    EXPECT_EQ(query ? *query : query.error().message(), c.query);
    auto path = PathUnescape(c.in);
    EXPECT_EQ(path ? *path : path.error().message(), c.path);
  }
}

TEST(UrlTest, ParseKeepsPartsAsWritten) {
  // Only the scheme changes, to lower case. The "%2F" must survive in the path, since decoding it
  // would split one segment into two.
  auto u = ParseUrl("HTTP://user:pw@127.0.0.1:8080/a%2Fb/c?x=1&y=%20#frag").value();
  EXPECT_EQ(u.scheme, "http");
  EXPECT_EQ(u.user_info, "user:pw");
  EXPECT_EQ(u.host, "127.0.0.1:8080");
  EXPECT_EQ(u.Hostname(), "127.0.0.1");
  EXPECT_EQ(u.Port(), "8080");
  EXPECT_EQ(u.path, "/a%2Fb/c");
  EXPECT_EQ(u.raw_query, "x=1&y=%20");
  EXPECT_EQ(u.fragment, "frag");
  EXPECT_EQ(u.String(), "http://user:pw@127.0.0.1:8080/a%2Fb/c?x=1&y=%20#frag");
  EXPECT_EQ(u.RequestUri(), "/a%2Fb/c?x=1&y=%20");

  // The colons within the brackets belong to the address; only the one after "]" starts the port.
  auto v6 = ParseUrl("http://[::1]:9/").value();
  EXPECT_EQ(v6.Hostname(), "::1");
  EXPECT_EQ(v6.Port(), "9");
  EXPECT_EQ(ParseUrl("http://h").value().RequestUri(), "/");
}

TEST(UrlTest, ParseErrors) {
  struct Case {
    std::string in, error;
  } cases[] = {
      {"://x", "parse \"://x\": missing protocol scheme"},
      {"http://h:8x/", "parse \"http://h:8x/\": invalid port \":8x\" after host"},
      {"http://h/a%zzb", "parse \"http://h/a%zzb\": invalid URL escape \"%zz\""},
      {"http://h/a\nb", "parse \"http://h/a\nb\": invalid control character in URL"},
      {"a:b/c", ""},  // "a" is a scheme here, not an error
      {"./a:b", ""},
      {"1a:b", "parse \"1a:b\": first path segment in URL cannot contain colon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto u = ParseUrl(c.in);
    // An empty error marks input that must parse, such as "./a:b", where the colon is not in the
    // first path segment.
    if (c.error.empty()) {
      EXPECT_TRUE(u.has_value());
    } else {
      ASSERT_FALSE(u.has_value());
      EXPECT_EQ(u.error().message(), c.error);
    }
  }
}

// The reference-resolution examples of RFC 3986 section 5.4, plus the way API requests are built: a base whose
// path ends with "/" and a path made relative with ".".
TEST(UrlTest, ResolveReference) {
  // Splits into the path "/b/c/d;p" and the query "q". A relative path replaces "d;p", so "../g"
  // merges to "/b/c/../g" and ends as "/b/g".
  const Url base = ParseUrl("http://a/b/c/d;p?q").value();
  struct Case {
    std::string ref, want;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    EXPECT_EQ(ResolveReference(base, ParseUrl(c.ref).value()).String(), c.want);
  }

  // The slash at the end matters: without it the merge would drop "pointsservice" as the last
  // segment.
  const Url api = ParseUrl("http://127.0.0.1:47811/pointsservice/").value();
  EXPECT_EQ(ResolveReference(api, ParseUrl("./daily_reward/status").value()).String(),
            "http://127.0.0.1:47811/pointsservice/daily_reward/status");
  // Resolution leaves "%2F" undecoded, so "a%2Fb" stays one segment.
  EXPECT_EQ(ResolveReference(api, ParseUrl("./public/account/validate/a%2Fb").value()).RequestUri(),
            "/pointsservice/public/account/validate/a%2Fb");
  // The base has an authority but no path, so the merge has to supply the slash.
  EXPECT_EQ(ResolveReference(ParseUrl("http://h").value(), ParseUrl("x").value()).String(), "http://h/x");
}

}  // namespace
}  // namespace base::http
