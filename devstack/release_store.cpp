/*
 * Serves a packed release from disk over HTTP and alters it according to one process-wide switch.
 * The admin handlers set the switch, and the manifest and archive handlers read it together with
 * the files on each request, so a change applies from the next request on. Digest and version
 * variants change the manifest in memory, while the archive variants substitute another file under
 * the same URL. The switch outlives any single request, so it stays set until another POST or the
 * reset.
 */
#include "devstack/release_store.h"

#include <array>
#include <mutex>

#include "base/crypto.h"
#include "base/files.h"
#include "base/json.h"

namespace velmo::devstack {
namespace {

// The names a POST may set. A new one also needs a branch in Manifest or in the archive handler,
// or it is served like "normal".
constexpr std::array<const char*, 6> kVariants = {"normal",       "bad-digest",     "short-digest",
                                                  "missing-file", "escaping-entry", "older-version"};

std::mutex& VariantMutex() {
  static std::mutex mu;
  return mu;
}
// Returns a reference to the shared string, so the caller must hold VariantMutex for as long as it
// uses it.
std::string& VariantLocked() {
  static std::string variant = "normal";
  return variant;
}
// The copy is made before the lock is released, so callers can compare it without holding the
// mutex.
std::string Variant() {
  std::lock_guard lock(VariantMutex());
  return VariantLocked();
}

void SendJson(httplib::Response& res, int status, const base::Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void NotFound(httplib::Response& res) {
  SendJson(res, 404, {{"msg", "not found"}});
}

// The manifest as packed, changed as the switch says.
bool Manifest(const std::string& dir, base::Json& out) {
  auto text = base::ReadFile(dir + "/autoupdate/linux-amd64.json");
  if (!text)
    return false;
  auto json = base::JsonParse(*text);
  if (!json || !json->is_object())
    return false;
  // Parsed anew for each request, so the changes below never reach the file or a later request.
  out = *json;
  const std::string variant = Variant();
  if (variant == "bad-digest") {
    // A full-length digest of other text: it is well formed and fails only when compared with the
    // program.
    out["Sha256"] = base::Base64Encode(base::Sha256("not the packed program"));
  } else if (variant == "short-digest") {
    // Cuts the 32-byte digest to 31 bytes, so it is the length that is wrong.
    out["Sha256"] = base::Base64Encode(base::Sha256("any").substr(0, 31));
  } else if (variant == "older-version") {
    // Only the manifest changes; the archive handler still answers to the version in the packed
    // file.
    out["Version"] = "2.16.0";
  }
  return true;
}

}  // namespace

void RegisterReleaseStore(httplib::Server& srv, const std::string& dir) {
  // The folder is captured by value because the handlers run long after the caller's string may be
  // gone.
  srv.Get("/desktopapp/autoupdate/linux-amd64.json", [dir](const httplib::Request&, httplib::Response& res) {
    base::Json manifest;
    if (!Manifest(dir, manifest))
      return NotFound(res);
    SendJson(res, 200, manifest);
  });
  srv.Get(R"(/desktopapp/autoupdate/([^/]+)/linux-amd64\.tar\.gz)",
          [dir](const httplib::Request& req, httplib::Response& res) {
            // Only the packed version exists; the name is compared, never used as a path.
            auto packed = base::ReadFile(dir + "/autoupdate/linux-amd64.json");
            // An unreadable manifest becomes a failed result, so the check below handles it like
            // malformed JSON.
            auto json = packed ? base::JsonParse(*packed) : base::Result<base::Json>(base::Fail("no release"));
            if (!json || !json->is_object() || !(*json)["Version"].is_string() ||
                req.matches[1].str() != (*json)["Version"].get<std::string>()) {
              return NotFound(res);
            }
            const std::string version = (*json)["Version"].get<std::string>();
            const std::string variant = Variant();
            std::string file = dir + "/autoupdate/" + version + "/linux-amd64.tar.gz";
            // The manifest is not adjusted for these archives. Its digest covers the program
            // alone, which they still contain unchanged.
            if (variant == "missing-file")
              file = dir + "/variants/missing-file.tar.gz";
            if (variant == "escaping-entry")
              file = dir + "/variants/escaping-entry.tar.gz";
            auto data = base::ReadFile(file);
            if (!data)
              return NotFound(res);
            res.status = 200;
            res.set_content(std::move(*data), "application/gzip");
          });
}

void RegisterReleaseStoreAdmin(httplib::Server& srv) {
  srv.Get("/admin/release", [](const httplib::Request&, httplib::Response& res) {
    SendJson(res, 200, {{"variant", Variant()}});
  });
  srv.Post("/admin/release", [](const httplib::Request& req, httplib::Response& res) {
    auto body = base::JsonParse(req.body);
    if (!body || !body->is_object() || !(*body)["variant"].is_string()) {
      return SendJson(res, 400, {{"msg", "want {\"variant\": name}"}});
    }
    const std::string variant = (*body)["variant"].get<std::string>();
    // The name is checked before the switch is touched, so an unknown one gives 400 and leaves the
    // current variant in force.
    bool known = false;
    for (const char* v : kVariants)
      known = known || variant == v;
    if (!known)
      return SendJson(res, 400, {{"msg", "unknown variant: " + variant}});
    {
      // The inner block releases the lock before the answer is built.
      std::lock_guard lock(VariantMutex());
      VariantLocked() = variant;
    }
    SendJson(res, 200, {{"variant", variant}});
  });
}

void ResetReleaseStore() {
  std::lock_guard lock(VariantMutex());
  VariantLocked() = "normal";
}

}  // namespace velmo::devstack
