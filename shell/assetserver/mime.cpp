#include "shell/assetserver/mime.h"

#include <magic.h>

#include <map>
#include <mutex>
#include <unordered_map>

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

// Content-signature detection. The magic database is loaded on first use; the cookie is not thread-safe, which the
// caller's lock takes care of.
class SignatureDetector {
 public:
  ~SignatureDetector() {
    if (cookie_ != nullptr)
      magic_close(cookie_);
  }

  // Empty when the signatures give no specific answer.
  std::string Detect(std::string_view data) {
    if (!Load() || data.empty())
      return {};
    magic_setflags(cookie_, MAGIC_MIME_TYPE);
    const char* type = magic_buffer(cookie_, data.data(), data.size());
    if (type == nullptr)
      return {};
    std::string result = type;
    // Answers that only say "some bytes" or "nothing" leave the decision to the sniffing rules.
    if (result == "application/octet-stream" || result == "application/x-empty" || result == "text/plain" ||
        result.find('/') == std::string::npos) {
      return {};
    }
    if (result.starts_with("text/")) {
      magic_setflags(cookie_, MAGIC_MIME_ENCODING);
      const char* enc = magic_buffer(cookie_, data.data(), data.size());
      std::string encoding = enc == nullptr ? "" : enc;
      if (encoding == "us-ascii" || encoding == "utf-8") {
        result += "; charset=utf-8";
      } else if (!encoding.empty() && encoding != "binary" && encoding != "unknown-8bit") {
        result += "; charset=" + encoding;
      }
    }
    return result;
  }

 private:
  bool Load() {
    if (loaded_)
      return cookie_ != nullptr;
    loaded_ = true;
    cookie_ = magic_open(MAGIC_MIME_TYPE | MAGIC_ERROR);
    if (cookie_ != nullptr && magic_load(cookie_, nullptr) != 0) {
      magic_close(cookie_);
      cookie_ = nullptr;
    }
    return cookie_ != nullptr;
  }

  bool loaded_ = false;
  magic_t cookie_ = nullptr;
};

std::mutex g_mutex;
std::unordered_map<std::string, std::string> g_cache;  // guarded by g_mutex
SignatureDetector g_detector;                          // guarded by g_mutex

}  // namespace

std::string GetMimetype(std::string_view name, std::string_view data) {
  std::lock_guard lock(g_mutex);
  if (auto ext = Extension(name); !ext.empty()) {
    const auto& table = ExtensionTable();
    if (auto it = table.find(ext); it != table.end())
      return std::string(it->second);
  }
  std::string key(name);
  if (auto it = g_cache.find(key); it != g_cache.end())
    return it->second;

  std::string_view head = data.substr(0, std::min<std::size_t>(data.size(), 512));
  std::string type = g_detector.Detect(head);
  if (type.empty())
    type = DetectContentType(head);
  if (type.empty())
    type = "application/octet-stream";
  g_cache.emplace(std::move(key), type);
  return type;
}

}  // namespace frelo::assetserver
