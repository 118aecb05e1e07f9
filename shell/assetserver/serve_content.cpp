/*
 * Answers a request for in-memory content with the whole of it, one or more byte ranges, or a 304,
 * 412 or 416. The precondition checks run first and their three-way verdicts pick the early exits;
 * what passes goes to the range parser, whose list decides between 200, a single 206 and a
 * multipart 206. Entity tags are compared with the Etag already on the response, so a caller must
 * set it before the call.
 */
#include "shell/assetserver/serve_content.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "base/crypto.h"
#include "base/strings.h"
#include "shell/assetserver/sniff.h"

namespace frelo::assetserver {

namespace {

std::string_view TrimSpace(std::string_view s) {
  return base::TrimAscii(s, base::kSpaceAndTab);
}

// kNone means the header is absent or does not apply, so the caller falls back to the next check
// or the default.
enum class Cond { kNone, kTrue, kFalse };

// A default-constructed time point stands at the epoch and counts as no modification time, which
// turns off Last-Modified and both Since checks.
bool IsUnknownTime(std::chrono::system_clock::time_point t) {
  return t.time_since_epoch().count() == 0;
}

// HTTP dates carry whole seconds; with the fraction kept, content modified at 10.7 s would look
// newer than its own Last-Modified of 10 s.
std::int64_t UnixSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Reads one entity tag at the start of `s` ("xyz" or W/"xyz"); returns it and the rest, or nothing.
std::optional<std::pair<std::string_view, std::string_view>> ScanETag(std::string_view s) {
  s = TrimSpace(s);
  std::size_t start = 0;
  if (s.starts_with("W/"))
    start = 2;
  if (s.size() - start < 2 || s[start] != '"')
    return std::nullopt;
  for (std::size_t i = start + 1; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // A comma is allowed between the quotes, so a list of tags cannot simply be split at commas.
    if (c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80)
      continue;
    if (c == '"')
      return std::make_pair(s.substr(0, i + 1), s.substr(i + 1));
    return std::nullopt;
  }
  return std::nullopt;
}

// A weak tag fails even against itself: W/"a" equals W/"a" but does not begin with a quote.
bool ETagStrongMatch(std::string_view a, std::string_view b) {
  return a == b && !a.empty() && a[0] == '"';
}
bool ETagWeakMatch(std::string_view a, std::string_view b) {
  if (a.starts_with("W/"))
    a.remove_prefix(2);
  if (b.starts_with("W/"))
    b.remove_prefix(2);
  return a == b;
}

// Whether a precondition header's list of entity tags names `etag` under `match`; "*" names any.
bool ListNamesETag(std::string_view list, std::string_view etag, bool (*match)(std::string_view, std::string_view)) {
  std::string_view rest = list;
  while (true) {
    rest = TrimSpace(rest);
    if (rest.empty())
      return false;
    if (rest[0] == ',') {
      rest.remove_prefix(1);
      continue;
    }
    if (rest[0] == '*')
      return true;
    auto tag = ScanETag(rest);
    // A malformed tag ends the search as no match, though the tags before it have already been
    // tried.
    if (!tag)
      return false;
    if (match(tag->first, etag))
      return true;
    rest = tag->second;
  }
}

Cond CheckIfMatch(HttpResponseWriter& w, const HttpRequest& r) {
  std::string im = r.header.Get("If-Match");
  if (im.empty())
    return Cond::kNone;
  return ListNamesETag(im, w.GetHeader().Get("Etag"), ETagStrongMatch) ? Cond::kTrue : Cond::kFalse;
}

Cond CheckIfNoneMatch(HttpResponseWriter& w, const HttpRequest& r) {
  std::string inm = r.header.Get("If-None-Match");
  if (inm.empty())
    return Cond::kNone;
  // The verdict is inverted: a tag the client already holds makes the condition false.
  return ListNamesETag(inm, w.GetHeader().Get("Etag"), ETagWeakMatch) ? Cond::kFalse : Cond::kTrue;
}

bool IsGetOrHead(const HttpRequest& r) {
  return r.method == "GET" || r.method == "HEAD" || r.method.empty();
}

Cond CheckIfUnmodifiedSince(const HttpRequest& r, std::chrono::system_clock::time_point mod) {
  std::string ius = r.header.Get("If-Unmodified-Since");
  if (ius.empty() || IsUnknownTime(mod))
    return Cond::kNone;
  auto t = ParseHttpTime(ius);
  if (!t)
    return Cond::kNone;
  return UnixSeconds(mod) <= UnixSeconds(*t) ? Cond::kTrue : Cond::kFalse;
}

Cond CheckIfModifiedSince(const HttpRequest& r, std::chrono::system_clock::time_point mod) {
  if (!IsGetOrHead(r))
    return Cond::kNone;
  std::string ims = r.header.Get("If-Modified-Since");
  if (ims.empty() || IsUnknownTime(mod))
    return Cond::kNone;
  auto t = ParseHttpTime(ims);
  if (!t)
    return Cond::kNone;
  // Equal seconds count as unmodified; false is what the caller turns into 304.
  return UnixSeconds(mod) <= UnixSeconds(*t) ? Cond::kFalse : Cond::kTrue;
}

Cond CheckIfRange(HttpResponseWriter& w, const HttpRequest& r, std::chrono::system_clock::time_point mod) {
  if (!IsGetOrHead(r))
    return Cond::kNone;
  std::string ir = r.header.Get("If-Range");
  if (ir.empty())
    return Cond::kNone;
  // A lone entity tag is compared strongly, since parts of two merely equivalent versions must not
  // be joined; anything else is read as a date.
  if (auto tag = ScanETag(ir); tag && TrimSpace(tag->second).empty()) {
    return ETagStrongMatch(tag->first, w.GetHeader().Get("Etag")) ? Cond::kTrue : Cond::kFalse;
  }
  // Without a usable date the answer is false, not none, so the client gets the whole content.
  if (IsUnknownTime(mod))
    return Cond::kFalse;
  auto t = ParseHttpTime(ir);
  if (!t)
    return Cond::kFalse;
  return UnixSeconds(*t) == UnixSeconds(mod) ? Cond::kTrue : Cond::kFalse;
}

void WriteNotModified(HttpResponseWriter& w) {
  Header& h = w.GetHeader();
  h.Del("Content-Type");
  h.Del("Content-Length");
  h.Del("Content-Encoding");
  if (!h.Get("Etag").empty())
    h.Del("Last-Modified");
  w.WriteHeader(304);
}

struct ByteRange {
  std::int64_t start = 0, length = 0;
  // The end is inclusive: start 0 and length 100 of 500 give "bytes 0-99/500", so `length` must be
  // positive.
  std::string ContentRange(std::int64_t size) const {
    return fmt::format("bytes {}-{}/{}", start, start + length - 1, size);
  }
};

std::optional<std::int64_t> ParseNonNegative(std::string_view s) {
  if (s.empty())
    return std::nullopt;
  std::int64_t v = 0;
  // Overflow comes back as an error code, and the end pointer check rejects trailing text such as
  // "12x".
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < 0)
    return std::nullopt;
  return v;
}

// Parses a "Range" header for a resource of `size` bytes. The error text is what the client is told.
base::Result<std::vector<ByteRange>> ParseRange(std::string_view s, std::int64_t size, bool& no_overlap) {
  // An empty list without an error means the whole content, as for an absent header or "bytes=,".
  no_overlap = false;
  std::vector<ByteRange> ranges;
  if (s.empty())
    return ranges;
  if (!s.starts_with("bytes="))
    return base::Fail("invalid range");
  s.remove_prefix(6);
  bool skipped = false;
  while (true) {
    auto comma = s.find(',');
    std::string_view ra = TrimSpace(s.substr(0, comma));
    if (!ra.empty()) {
      auto dash = ra.find('-');
      if (dash == std::string_view::npos)
        return base::Fail("invalid range");
      std::string_view start = TrimSpace(ra.substr(0, dash)), end = TrimSpace(ra.substr(dash + 1));
      ByteRange r;
      if (start.empty()) {
        if (end.empty() || end[0] == '-')
          return base::Fail("invalid range");
        auto n = ParseNonNegative(end);
        if (!n)
          return base::Fail("invalid range");
        // Suffix form: "-50" of 500 bytes starts at 450, and a suffix longer than the content
        // selects all of it.
        std::int64_t i = std::min(*n, size);
        if (i == 0) {
          skipped = true;  // the last zero bytes (or any suffix of an empty file) select nothing
        } else {
          r.start = size - i;
          r.length = i;
          ranges.push_back(r);
        }
      } else {
        auto i = ParseNonNegative(start);
        if (!i)
          return base::Fail("invalid range");
        if (*i >= size) {
          skipped = true;  // this range starts past the end; the others may still be served
        } else {
          r.start = *i;
          if (end.empty()) {
            r.length = size - r.start;
          } else {
            auto e = ParseNonNegative(end);
            if (!e || r.start > *e)
              return base::Fail("invalid range");
            // An end past the content is clamped: "400-999" of 500 bytes gives last 499 and length
            // 100.
            std::int64_t last = std::min(*e, size - 1);
            r.length = last - r.start + 1;
          }
          ranges.push_back(r);
        }
      }
    }
    if (comma == std::string_view::npos)
      break;
    s.remove_prefix(comma + 1);
  }
  // One satisfiable range is enough to drop the skipped ones silently; the error is for when none
  // is left.
  if (skipped && ranges.empty()) {
    no_overlap = true;
    return base::Fail("invalid range: failed to overlap");
  }
  return ranges;
}

}  // namespace

void ServeContent(HttpResponseWriter& w,
                  const HttpRequest& r,
                  std::string_view name,
                  std::chrono::system_clock::time_point mod_time,
                  std::string_view content) {
  (void)name;
  Header& h = w.GetHeader();
  if (!IsUnknownTime(mod_time))
    h.Set("Last-Modified", FormatHttpTime(mod_time));

  // Preconditions.
  Cond ch = CheckIfMatch(w, r);
  // The date is consulted only without If-Match, as the entity tag is the more exact test.
  if (ch == Cond::kNone)
    ch = CheckIfUnmodifiedSince(r, mod_time);
  if (ch == Cond::kFalse) {
    w.WriteHeader(412);
    return;
  }
  switch (CheckIfNoneMatch(w, r)) {
    case Cond::kFalse:
      if (IsGetOrHead(r)) {
        WriteNotModified(w);
      } else {
        w.WriteHeader(412);
      }
      return;
    case Cond::kNone:
      if (CheckIfModifiedSince(r, mod_time) == Cond::kFalse) {
        WriteNotModified(w);
        return;
      }
      break;
    case Cond::kTrue:
      break;
  }
  std::string range_header = r.header.Get("Range");
  // The client's partial copy is of another version, so the range is dropped and the whole content
  // goes out with 200.
  if (!range_header.empty() && CheckIfRange(w, r, mod_time) == Cond::kFalse)
    range_header.clear();

  // Must be settled before the ranges, since each part of a multipart body repeats this type.
  if (!h.Has("Content-Type"))
    h.Set("Content-Type", DetectContentType(content));

  const auto size = static_cast<std::int64_t>(content.size());
  bool no_overlap = false;
  auto ranges = ParseRange(range_header, size, no_overlap);
  if (!ranges) {
    if (no_overlap)
      h.Set("Content-Range", fmt::format("bytes */{}", size));
    h.Del("Content-Encoding");
    HttpError(w, ranges.error().message(), 416);
    return;
  }
  std::int64_t total = 0;
  for (const auto& ra : *ranges)
    total += ra.length;
  // For example, ranges 0-99 and 0-0 of 100 bytes total 101.
  if (total > size)
    ranges->clear();  // overlapping ranges asking for more than the file: send it whole

  int code = 200;
  std::string_view body = content;
  std::string multipart;
  if (ranges->size() == 1) {
    const auto& ra = ranges->front();
    code = 206;
    h.Set("Content-Range", ra.ContentRange(size));
    body = content.substr(static_cast<std::size_t>(ra.start), static_cast<std::size_t>(ra.length));
  } else if (ranges->size() > 1) {
    code = 206;
    auto random = base::RandomBytes(30);
    std::string boundary;
    if (random) {
      boundary = base::HexEncode(*random);
    } else {
      std::random_device rd;
      while (boundary.size() < 60)
        boundary += fmt::format("{:08x}", rd());
    }
    std::string part_type = h.Get("Content-Type");
    for (std::size_t i = 0; i < ranges->size(); ++i) {
      const auto& ra = (*ranges)[i];
      // The line break before a later delimiter belongs to the delimiter, not to the preceding
      // part's bytes.
      multipart += i == 0 ? "--" : "\r\n--";
      multipart +=
          boundary + "\r\nContent-Range: " + ra.ContentRange(size) + "\r\nContent-Type: " + part_type + "\r\n\r\n";
      multipart.append(content.substr(static_cast<std::size_t>(ra.start), static_cast<std::size_t>(ra.length)));
    }
    multipart += "\r\n--" + boundary + "--\r\n";
    h.Set("Content-Type", "multipart/byteranges; boundary=" + boundary);
    // A view into `multipart`, which is declared outside this block so that it outlives the write.
    body = multipart;
  }
  h.Set("Accept-Ranges", "bytes");
  if (h.Get("Content-Encoding").empty())
    h.Set("Content-Length", std::to_string(body.size()));
  // Headers must be complete by now; HEAD gets the same status and headers as GET, without the
  // body.
  w.WriteHeader(code);
  if (r.method != "HEAD")
    (void)w.Write(body);
}

}  // namespace frelo::assetserver
