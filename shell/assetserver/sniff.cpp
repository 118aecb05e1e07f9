/*
 * Runs a fixed sequence of signature checks over the start of the data and returns the type of the
 * first one that fits. HTML and XML markup is tried first and may follow whitespace, while the
 * later signatures must begin at byte zero. Data that matches none of them is scanned for control
 * bytes, which decides between binary and plain text; empty data therefore comes out as plain
 * text. The order matters, since several signatures contain bytes that the final scan would call
 * binary.
 */
#include "shell/assetserver/sniff.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace frelo::assetserver {

namespace {

bool IsWhitespace(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' ';
}
// Without this check "<B" would also match the start of an unknown tag such as "<Box>".
bool IsTagTerminator(unsigned char c) {
  return c == ' ' || c == '>';
}

std::string_view SkipWhitespace(std::string_view d) {
  std::size_t i = 0;
  while (i < d.size() && IsWhitespace(static_cast<unsigned char>(d[i])))
    ++i;
  return d.substr(i);
}

// Case-insensitive prefix match of an HTML tag signature followed by a tag-terminating byte.
bool MatchHtml(std::string_view d, std::string_view sig) {
  d = SkipWhitespace(d);
  // The extra byte is the terminator, so data that ends right after "<html" does not match.
  if (d.size() < sig.size() + 1)
    return false;
  for (std::size_t i = 0; i < sig.size(); ++i) {
    char c = d[i];
    // Clearing bit 0x20 turns 'h' (0x68) into 'H' (0x48). It is done only under a letter of the
    // signature, as it would also change '<' (0x3C) into 0x1C. Signatures must therefore be
    // written in upper case.
    if (sig[i] >= 'A' && sig[i] <= 'Z')
      c = static_cast<char>(c & 0xDF);
    if (c != sig[i])
      return false;
  }
  return IsTagTerminator(static_cast<unsigned char>(d[sig.size()]));
}

// Pattern with mask: byte & mask == pattern; `skip_ws` skips leading whitespace first.
bool MatchMasked(std::string_view d, std::string_view pattern, std::string_view mask, bool skip_ws) {
  if (skip_ws)
    d = SkipWhitespace(d);
  if (d.size() < pattern.size())
    return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A zero mask byte over a zero pattern byte accepts any value, which is how the size fields
    // are passed over. The mask must be at least as long as the pattern.
    if ((static_cast<unsigned char>(d[i]) & static_cast<unsigned char>(mask[i])) !=
        static_cast<unsigned char>(pattern[i])) {
      return false;
    }
  }
  return true;
}

// Reads a leading "ftyp" box: a big-endian size, the name, then four-byte brands. With a size of
// 24 the brands looked at are those at 8, 16 and 20.
bool MatchMp4(std::string_view d) {
  if (d.size() < 12)
    return false;
  auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(d[i])); };
  std::uint32_t box = u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
  // The box must lie wholly within the data and end on a four-byte boundary, so each brand read
  // below is complete. As the caller passes at most 512 bytes, a larger box is not recognised.
  if (box % 4 != 0 || box < 12 || d.size() < box)
    return false;
  if (d.substr(4, 4) != "ftyp")
    return false;
  for (std::size_t st = 8; st < box; st += 4) {
    if (st == 12)
      continue;  // the minor version
    if (d.substr(st, 3) == "mp4")
      return true;
  }
  return false;
}

}  // namespace

std::string DetectContentType(std::string_view data) {
  using namespace std::string_view_literals;
  std::string_view d = data.substr(0, std::min<std::size_t>(data.size(), 512));

  static constexpr std::array kHtml = {"<!DOCTYPE HTML"sv,
                                       "<HTML"sv,
                                       "<HEAD"sv,
                                       "<SCRIPT"sv,
                                       "<IFRAME"sv,
                                       "<H1"sv,
                                       "<DIV"sv,
                                       "<FONT"sv,
                                       "<TABLE"sv,
                                       "<A"sv,
                                       "<STYLE"sv,
                                       "<TITLE"sv,
                                       "<B"sv,
                                       "<BODY"sv,
                                       "<BR"sv,
                                       "<P"sv,
                                       "<!--"sv};
  for (auto sig : kHtml) {
    if (MatchHtml(d, sig))
      return "text/html; charset=utf-8";
  }
  // The full mask makes this an exact, case-sensitive match; the masked form is used for its
  // whitespace skipping.
  if (MatchMasked(d, "<?xml"sv, "\xFF\xFF\xFF\xFF\xFF"sv, true))
    return "text/xml; charset=utf-8";

  struct Exact {
    std::string_view sig;
    std::string_view type;
  };
  // The sv suffix keeps embedded zero bytes. Taken as a C string, "\x00\x00\x01\x00" would be
  // empty, and an empty prefix matches everything. The byte order marks have to be tested before
  // the final scan, because UTF-16 text usually contains zero bytes.
  static constexpr std::array kExact = {
      Exact{"%PDF-"sv, "application/pdf"sv},
      Exact{"%!PS-Adobe-"sv, "application/postscript"sv},
      Exact{"\xFE\xFF"sv, "text/plain; charset=utf-16be"sv},
      Exact{"\xFF\xFE"sv, "text/plain; charset=utf-16le"sv},
      Exact{"\xEF\xBB\xBF"sv, "text/plain; charset=utf-8"sv},
      Exact{"\x00\x00\x01\x00"sv, "image/x-icon"sv},
      Exact{"\x00\x00\x02\x00"sv, "image/x-icon"sv},
      Exact{"BM"sv, "image/bmp"sv},
      Exact{"GIF87a"sv, "image/gif"sv},
      Exact{"GIF89a"sv, "image/gif"sv},
      Exact{"\x89PNG\x0D\x0A\x1A\x0A"sv, "image/png"sv},
      Exact{"\xFF\xD8\xFF"sv, "image/jpeg"sv},
      Exact{"ID3"sv, "audio/mpeg"sv},
      Exact{"OggS\x00"sv, "application/ogg"sv},
      Exact{"MThd\x00\x00\x00\x06"sv, "audio/midi"sv},
      Exact{"\x1A\x45\xDF\xA3"sv, "video/webm"sv},
      Exact{"\x00\x01\x00\x00"sv, "font/ttf"sv},
      Exact{"OTTO"sv, "font/otf"sv},
      Exact{"ttcf"sv, "font/collection"sv},
      Exact{"wOFF"sv, "font/woff"sv},
      Exact{"wOF2"sv, "font/woff2"sv},
      Exact{"\x1F\x8B\x08"sv, "application/x-gzip"sv},
      Exact{"PK\x03\x04"sv, "application/zip"sv},
      Exact{"Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"sv},
      Exact{"Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"sv},
      Exact{"\x00\x61\x73\x6D"sv, "application/wasm"sv},
  };
  for (const auto& e : kExact) {
    if (d.starts_with(e.sig))
      return std::string(e.type);
  }
  // RIFF and FORM containers: four bytes of size between the container name and the format.
  struct Masked {
    std::string_view pattern, mask, type;
  };
  // Two of the literals are split after the zeros because 'A' is a hex digit and would otherwise
  // be read as part of the preceding \x00 escape.
  static constexpr std::array kMasked = {
      Masked{"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
             "image/webp"sv},
      Masked{"FORM\x00\x00\x00\x00"
             "AIFF"sv,
             "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"sv},
      Masked{"RIFF\x00\x00\x00\x00"
             "AVI "sv,
             "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"sv},
      Masked{"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/wave"sv},
  };
  for (const auto& m : kMasked) {
    if (MatchMasked(d, m.pattern, m.mask, false))
      return std::string(m.type);
  }
  if (MatchMp4(d))
    return "video/mp4";
  // 34 zero bytes followed by "LP" make 36. This must precede the scan below, which would report
  // the zeros as binary.
  if (d.size() >= 36 && d.substr(34, 2) == "LP" &&
      std::all_of(d.begin(), d.begin() + 34, [](char c) { return c == 0; })) {
    return "application/vnd.ms-fontobject";
  }
  // Tab, line feed, form feed, carriage return and escape (0x1B) count as text, as do all bytes
  // from 0x20 up, so UTF-8 passes.
  for (unsigned char c : d) {
    if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F)) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

}  // namespace frelo::assetserver
