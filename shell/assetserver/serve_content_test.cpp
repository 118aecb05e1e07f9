/*
 * Calls ServeContent directly with hand-built requests and checks the status, body and headers
 * left in a MemoryWriter. Each case builds a fresh request and writer, because the writer keeps
 * its first status and appends to its body, so a reused one would carry the previous answer along.
 * The response headers a handler would set, such as the entity tag, go on the writer before the
 * call. Where a content type is among them, sniffing stays out of the result.
 */
#include "shell/assetserver/serve_content.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/assetserver/testing/memory_writer.h"

namespace frelo::assetserver {
namespace {

using assetserver::testing::MemoryWriter;
using ::testing::StartsWith;

TEST(ServeContentTest, ByteRanges) {
  const std::string content = "0123456789";
  struct Case {
    std::string range;
    int status;
    std::string body, content_range;
  };
  const Case cases[] = {
      {"", 200, content, ""},
      {"bytes=0-4", 206, "01234", "bytes 0-4/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=6-", 206, "6789", "bytes 6-9/10"},
      {"bytes=8-100", 206, "89", "bytes 8-9/10"},
      {"bytes=-20", 206, content, "bytes 0-9/10"},
      {"bytes=10-", 416, "invalid range: failed to overlap\n", "bytes */10"},
      {"bytes=-0", 416, "invalid range: failed to overlap\n", "bytes */10"},
      {"bytes=10-,-0", 416, "invalid range: failed to overlap\n", "bytes */10"},
      {"bytes=-0,2-3", 206, "23", "bytes 2-3/10"},
      {"bytes=5-2", 416, "invalid range\n", ""},
      {"items=0-1", 416, "invalid range\n", ""},
      {"bytes=0-9,0-9", 200, content, ""},  // more than the file in total: sent whole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    HttpRequest r;
    // The first case leaves the header out altogether instead of sending an empty one.
    if (!c.range.empty())
      r.header.Set("Range", c.range);
    MemoryWriter w;
    w.GetHeader().Set("Content-Type", "text/plain; charset=utf-8");
    // 1700000000 seconds after the epoch is the Last-Modified text expected below.
    ServeContent(w, r, "digits.txt", std::chrono::system_clock::from_time_t(1700000000), content);
    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(w.body(), c.body);
    EXPECT_EQ(w.GetHeader().Get("Content-Range"), c.content_range);
    if (c.status != 416) {
      EXPECT_EQ(w.GetHeader().Get("Accept-Ranges"), "bytes");
      EXPECT_EQ(w.GetHeader().Get("Content-Length"), std::to_string(c.body.size()));
      EXPECT_EQ(w.GetHeader().Get("Last-Modified"), "Tue, 14 Nov 2023 22:13:20 GMT");
    }
  }
}

TEST(ServeContentTest, EntityTagPreconditions) {
  struct Case {
    const char* header;
    const char* value;
    // If-Match compares strongly, so the weak W/"v1" fails against "v1" with 412; If-None-Match
    // compares weakly, so the same value matches and gives 304.
    int status;
  } cases[] = {
      {"If-Match", "\"v1\"", 200},
      {"If-Match", "\"v0\", \"v1\"", 200},
      {"If-Match", "*", 200},
      {"If-Match", "W/\"v1\"", 412},
      {"If-Match", "\"v0\"", 412},
      {"If-None-Match", "\"v0\"", 200},
      {"If-None-Match", "W/\"v1\"", 304},
      {"If-None-Match", " ,\"v0\", \"v1\"", 304},
      {"If-None-Match", "*", 304},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.header) + ": " + c.value);
    HttpRequest r;
    r.header.Set(c.header, c.value);
    MemoryWriter w;
    w.GetHeader().Set("Etag", "\"v1\"");
    w.GetHeader().Set("Content-Type", "text/plain");
    // The empty time point is the epoch, an unknown modification time, so only the tags decide.
    ServeContent(w, r, "d.txt", {}, "0123456789");
    EXPECT_EQ(w.status(), c.status);
  }
}

TEST(ServeContentTest, MultipleRangesAndIfRange) {
  const std::string content = "0123456789";
  HttpRequest r;
  r.header.Set("Range", "bytes=0-1,5-6");
  MemoryWriter w;
  w.GetHeader().Set("Content-Type", "text/plain");
  ServeContent(w, r, "d.txt", {}, content);
  EXPECT_EQ(w.status(), 206);
  // The expected body is built around the boundary read back from the response.
  std::string type = w.GetHeader().Get("Content-Type");
  ASSERT_THAT(type, StartsWith("multipart/byteranges; boundary="));
  std::string boundary = type.substr(type.find('=') + 1);
  EXPECT_EQ(w.body(), "--" + boundary + "\r\nContent-Range: bytes 0-1/10\r\nContent-Type: text/plain\r\n\r\n01\r\n--" +
                          boundary + "\r\nContent-Range: bytes 5-6/10\r\nContent-Type: text/plain\r\n\r\n56\r\n--" +
                          boundary + "--\r\n");

  // A stale If-Range date turns the range request into a full answer.
  HttpRequest stale;
  stale.header.Set("Range", "bytes=0-1");
  stale.header.Set("If-Range", "Mon, 01 Jan 2001 00:00:00 GMT");
  MemoryWriter w2;
  // The content dates from 2023, later than the If-Range date, so the range no longer applies.
  ServeContent(w2, stale, "d.txt", std::chrono::system_clock::from_time_t(1700000000), content);
  EXPECT_EQ(w2.status(), 200);
  EXPECT_EQ(w2.body(), content);
}

TEST(ServeContentTest, DatesBeyondTheClockRangeAreIgnored) {
  // A date beyond the clock's range in a request is ignored, as an unparseable one is: the content is sent whole.
  for (const char* header : {"If-Modified-Since", "If-Unmodified-Since"}) {
    SCOPED_TRACE(header);
    HttpRequest r;
    // Where the clock counts nanoseconds in 64 bits, its range ends in 2262. Honouring this
    // If-Modified-Since would give 304, so the 200 shows that it was dropped.
    r.header.Set(header, "Mon, 01 Jan 3000 00:00:00 GMT");
    MemoryWriter w;
    w.GetHeader().Set("Content-Type", "text/plain");
    ServeContent(w, r, "d.txt", std::chrono::system_clock::from_time_t(1700000000), "0123456789");
    EXPECT_EQ(w.status(), 200);
    EXPECT_EQ(w.body(), "0123456789");
  }
}

}  // namespace
}  // namespace frelo::assetserver
