#include "shell/assetserver/mime.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <unordered_map>

#include "base/mutex.h"
#include "base/strings.h"
#include "shell/assetserver/http.h"

namespace frelo::assetserver {

namespace {

const std::map<std::string_view, std::string_view>& ExtensionTable() {
  static const std::map<std::string_view, std::string_view> table = {
      {".avif", "image/avif"},
      {".css", "text/css; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".wasm", "application/wasm"},
      {".webp", "image/webp"},
      {".xml", "text/xml; charset=utf-8"},
  };
  return table;
}

std::string_view Extension(std::string_view name) {
  for (std::size_t i = name.size(); i > 0; --i) {
    char c = name[i - 1];
    if (c == '/' || c == '\\')
      return {};
    if (c == '.')
      return name.substr(i - 1);
  }
  return {};
}

bool StartsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && base::EqualsIgnoreAsciiCase(s.substr(0, prefix.size()), prefix);
}

bool ContainsIgnoringCase(std::string_view s, std::string_view needle) {
  for (std::size_t i = 0; i + needle.size() <= s.size(); ++i) {
    if (StartsWithIgnoringCase(s.substr(i), needle))
      return true;
  }
  return false;
}

std::uint32_t BigEndian16(std::string_view d, std::size_t at) {
  return (static_cast<unsigned char>(d[at]) << 8) | static_cast<unsigned char>(d[at + 1]);
}

std::uint32_t LittleEndian32(std::string_view d, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 3])) << 24;
}

std::string_view TrimLeadingSpace(std::string_view s) {
  return base::TrimAsciiLeft(s, " \t\n\r\f");
}

// The character set of a text file's first bytes: "utf-8" for valid UTF-8 (ASCII included; a sequence cut off by the
// end of the sample counts as valid), "iso-8859-1" for 8-bit text without C1 controls, and nothing when the bytes
// are not text in either.
std::string_view TextCharset(std::string_view d) {
  bool utf8 = true;
  for (std::size_t i = 0; i < d.size() && utf8;) {
    auto b = static_cast<unsigned char>(d[i]);
    int extra = b < 0x80                   ? 0
                : (b >= 0xC2 && b <= 0xDF) ? 1
                : (b >= 0xE0 && b <= 0xEF) ? 2
                : (b >= 0xF0 && b <= 0xF4) ? 3
                                           : -1;
    if (extra < 0) {
      utf8 = false;
      break;
    }
    ++i;
    for (int k = 0; k < extra; ++k, ++i) {
      if (i >= d.size())
        break;  // cut off by the end of the sample
      if ((static_cast<unsigned char>(d[i]) & 0xC0) != 0x80) {
        utf8 = false;
        break;
      }
    }
  }
  auto is_control = [](unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\b' && c != 0x1B) || c == 0x7F;
  };
  for (unsigned char c : d) {
    if (is_control(c))
      return {};
  }
  if (utf8)
    return "utf-8";
  for (unsigned char c : d) {
    if (c >= 0x80 && c <= 0x9F)
      return {};
  }
  return "iso-8859-1";
}

// The type of a text file by its content, or empty. Only the kinds that name a type more specific than plain text.
std::string_view TextSignature(std::string_view d) {
  if (d.starts_with("#!")) {
    // The interpreter: the first word of the line, or the word after "env".
    std::string_view line =
        d.substr(2, d.find('\n') == std::string_view::npos ? std::string_view::npos : d.find('\n') - 2);
    line = TrimLeadingSpace(line);
    std::string_view program = line.substr(0, line.find_first_of(" \t\r"));
    program = program.substr(program.rfind('/') == std::string_view::npos ? 0 : program.rfind('/') + 1);
    if (program == "env") {
      std::string_view rest = TrimLeadingSpace(
          line.substr(line.find_first_of(" \t") == std::string_view::npos ? line.size() : line.find_first_of(" \t")));
      program = rest.substr(0, rest.find_first_of(" \t\r"));
    }
    if (program == "sh" || program == "bash" || program == "dash" || program == "zsh" || program == "ksh")
      return "text/x-shellscript";
    if (program.starts_with("python"))
      return "text/x-script.python";
    if (program == "perl")
      return "text/x-perl";
    if (program == "ruby")
      return "text/x-ruby";
    if (program == "node" || program == "nodejs")
      return "application/javascript";
    return {};
  }
  std::string_view t = TrimLeadingSpace(d);
  if (t.starts_with("<?xml"))
    return d.find("<svg") != std::string_view::npos ? "image/svg+xml" : "text/xml";
  if (t.starts_with("<svg"))
    return "image/svg+xml";
  for (std::string_view tag :
       {"<!doctype html", "<html", "<head", "<title", "<script", "<style", "<table", "<a href"}) {
    if (StartsWithIgnoringCase(t, tag))
      return "text/html";
  }
  if (t.starts_with("<!--") && (ContainsIgnoringCase(t, "<html") || ContainsIgnoringCase(t, "<!doctype html")))
    return "text/html";
  if ((t.starts_with("{") || t.starts_with("[")) && nlohmann::json::accept(d))
    return "application/json";
  return {};
}

// The type of a binary file by its signature, or empty.
std::string_view BinarySignature(std::string_view d) {
  struct Prefix {
    std::string_view bytes, type;
  };
  static constexpr Prefix kPrefixes[] = {
      {"\x89PNG\r\n\x1A\n", "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"wOFF", "font/woff"},
      {"wOF2", "font/woff2"},
      {"OTTO", "application/vnd.ms-opentype"},
      {"%PDF-", "application/pdf"},
      {"%!PS-Adobe-", "application/postscript"},
      {"PK\x03\x04", "application/zip"},
      {"PK\x05\x06", "application/zip"},
      {"\x1F\x8B\x08", "application/gzip"},
      {"\xFD"
       "7zXZ\x00",
       "application/x-xz"},
      {std::string_view("\x00"
                        "asm",
                        4),
       "application/wasm"},
      {"MThd\x00\x00\x00\x06", "audio/midi"},
  };
  for (const auto& p : kPrefixes) {
    if (d.starts_with(p.bytes))
      return p.type;
  }
  // "BZh" and the block size digit; an ID3 tag of version 2.2 to 2.4.
  if (d.size() >= 4 && d.starts_with("BZh") && d[3] >= '1' && d[3] <= '9')
    return "application/x-bzip2";
  if (d.size() >= 5 && d.starts_with("ID3") && d[3] >= 2 && d[3] <= 4 && static_cast<unsigned char>(d[4]) != 0xFF)
    return "audio/mpeg";
  if (d.size() >= 12 && d.starts_with("RIFF")) {
    std::string_view form = d.substr(8, 4);
    if (form == "WEBP")
      return "image/webp";
    if (form == "WAVE")
      return "audio/x-wav";
    if (form == "AVI ")
      return "video/x-msvideo";
  }
  // Icons and cursors: an image directory whose first entry's reserved byte is zero.
  if (d.size() >= 22 && (d.starts_with(std::string_view("\x00\x00\x01\x00", 4)) ||
                         d.starts_with(std::string_view("\x00\x00\x02\x00", 4)))) {
    if (d[9] == 0)
      return d[2] == 1 ? "image/vnd.microsoft.icon" : "image/x-win-bitmap";
  }
  // Bitmaps: "BM" and one of the known sizes of the header that follows the file header.
  if (d.size() >= 18 && d.starts_with("BM")) {
    switch (LittleEndian32(d, 14)) {
      case 12:
      case 40:
      case 52:
      case 56:
      case 64:
      case 108:
      case 124:
        return "image/bmp";
    }
  }
  // TrueType: the version 1.0 and a plausible table directory whose first tag is printable.
  if (d.size() >= 16 && d.starts_with(std::string_view("\x00\x01\x00\x00", 4))) {
    const std::uint32_t tables = BigEndian16(d, 4);
    if (tables > 0 && tables < 64 &&
        std::all_of(d.begin() + 12, d.begin() + 16, [](char c) { return c >= 0x20 && c < 0x7F; }))
      return "font/sfnt";
  }
  if (d.starts_with("ttcf"))
    return "font/ttf";
  // MPEG audio frames without a tag: the frame sync, a valid bit rate and a valid sample rate.
  if (d.size() >= 3 && static_cast<unsigned char>(d[0]) == 0xFF && (static_cast<unsigned char>(d[1]) & 0xE0) == 0xE0 &&
      (static_cast<unsigned char>(d[1]) & 0x18) != 0x08 && (static_cast<unsigned char>(d[1]) & 0x06) != 0) {
    const auto b = static_cast<unsigned char>(d[2]);
    if ((b >> 4) != 0x0F && ((b >> 2) & 0x03) != 0x03)
      return "audio/mpeg";
  }
  // Ogg: the codec is named by the first packet.
  if (d.size() >= 36 && d.starts_with(std::string_view("OggS\x00", 5))) {
    std::string_view packet = d.substr(28);
    if (packet.starts_with("\x01vorbis") || packet.starts_with("OpusHead") ||
        packet.starts_with("\x7F"
                           "FLAC") ||
        packet.starts_with("Speex   "))
      return "audio/ogg";
    if (packet.starts_with("\x80theora"))
      return "video/ogg";
  }
  // ISO base media files: the major brand of the "ftyp" box.
  if (d.size() >= 12 && d.substr(4, 4) == "ftyp") {
    std::string_view brand = d.substr(8, 4);
    if (brand == "M4A ")
      return "audio/x-m4a";
    if (brand == "M4V ")
      return "video/x-m4v";
    if (brand == "qt  ")
      return "video/quicktime";
    if (brand == "avif")
      return "image/avif";
    if (brand == "heic")
      return "image/heic";
    if (brand == "isom" || brand == "iso2" || brand == "mp41" || brand == "mp42" || brand == "avc1" || brand == "dash")
      return "video/mp4";
  }
  // Matroska and WebM: the EBML header names the document type.
  if (d.starts_with("\x1A\x45\xDF\xA3")) {
    std::string_view header = d.substr(0, 64);
    if (header.find("webm") != std::string_view::npos)
      return "video/webm";
    if (header.find("matroska") != std::string_view::npos)
      return "video/x-matroska";
  }
  return {};
}

base::Mutex g_mutex;
std::unordered_map<std::string, std::string> g_cache GUARDED_BY(g_mutex);

}  // namespace

std::string DetectSignature(std::string_view data) {
  if (std::string_view binary = BinarySignature(data); !binary.empty())
    return std::string(binary);
  std::string_view text = TextSignature(data);
  if (text.empty())
    return {};
  std::string type(text);
  if (type.starts_with("text/")) {
    std::string_view charset = TextCharset(data);
    if (!charset.empty())
      type += "; charset=" + std::string(charset);
  }
  return type;
}

std::string GetMimetype(std::string_view name, std::string_view data) {
  base::MutexLock lock(g_mutex);
  if (auto ext = Extension(name); !ext.empty()) {
    const auto& table = ExtensionTable();
    if (auto it = table.find(ext); it != table.end())
      return std::string(it->second);
  }
  std::string key(name);
  if (auto it = g_cache.find(key); it != g_cache.end())
    return it->second;

  std::string_view head = data.substr(0, std::min<std::size_t>(data.size(), 512));
  std::string type = DetectSignature(head);
  if (type.empty())
    type = DetectContentType(head);
  if (type.empty())
    type = "application/octet-stream";
  g_cache.emplace(std::move(key), type);
  return type;
}

}  // namespace frelo::assetserver
