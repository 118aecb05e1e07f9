// The asset server: answers the web view's requests for the page's files without any network listener.
//
// It serves the application's embedded file tree below the directory of its index page, inserts the shell's
// transport and runtime scripts into every index page, serves those two scripts at "/frelo/ipc.js" and
// "/frelo/runtime.js", and falls back to a built-in page when there is no index page. The host hands it each web
// view request (`ServeWebViewRequest`), which is answered on a task of its own. Created once before the window
// navigates and kept for the whole process; all methods are safe to call from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "shell/assetserver/fs.h"
#include "shell/assetserver/http.h"
#include "shell/assetserver/webview.h"
#include "shell/logger/logger.h"

namespace frelo::assetserver {

// The virtual host the page is served from: the start URL is "http://" + kAssetHost + "/". A name under
// "localhost", so it never leaves the machine even where a request is not intercepted.
inline constexpr std::string_view kAssetHost = "frelo.localhost";

// The scheme the page is served under on this platform ("http" where the web view can intercept http requests;
// a custom scheme of our own where it cannot) and the start URL: scheme + "://" + kAssetHost + "/". The sign-in
// callback and the account links send the web view back to it.
std::string_view StartScheme();
std::string StartURL();

// The asset server record of the application's options.
struct Options {
  std::shared_ptr<const FS> Assets;
  HttpHandler Handler;
  assetserver::Middleware Middleware;
};

// What the application's options say about assets: the asset server record, or the older `Assets` and
// `AssetsHandler` fields (never both).
struct MainPageOptions {
  const Options* AssetServer = nullptr;
  std::shared_ptr<const FS> Assets;
  HttpHandler AssetsHandler;
};

// The shell's two page scripts, carried in the program.
struct RuntimeAssets {
  std::string_view ipc_js;      // the transport script
  std::string_view runtime_js;  // the page runtime script
};

// Resolves the older fields into one `Options`, or fails when both ways are used at once.
base::Result<Options> BuildAssetServerConfig(const MainPageOptions& options);

// Serves a file tree: GET requests from the tree, everything else (and missing files) from the fallback handler.
class AssetHandler {
 public:
  // Finds the directory of the index page and serves the sub-tree there. `fs` may be null (handler only).
  static base::Result<AssetHandler> New(std::shared_ptr<const FS> fs,
                                        HttpHandler handler,
                                        std::shared_ptr<const logger::ShellLogger> logger);
  void ServeHTTP(HttpResponseWriter& w, const HttpRequest& r) const;

 private:
  AssetHandler() = default;
  base::Status ServeFSFile(HttpResponseWriter& w, const HttpRequest& r, std::string filename) const;

  std::shared_ptr<const FS> fs_;
  HttpHandler handler_;
  std::shared_ptr<const logger::ShellLogger> logger_;
};

class AssetServer : public std::enable_shared_from_this<AssetServer> {
 public:
  // `bindings_json` is the binding description (empty when there is none).
  static base::Result<std::shared_ptr<AssetServer>> NewAssetServerMainPage(
      std::string_view bindings_json,
      const MainPageOptions& options,
      std::shared_ptr<const logger::ShellLogger> logger,
      RuntimeAssets runtime);
  static base::Result<std::shared_ptr<AssetServer>> NewAssetServer(std::string_view bindings_json,
                                                                   const Options& options,
                                                                   std::shared_ptr<const logger::ShellLogger> logger,
                                                                   RuntimeAssets runtime);

  void ServeHTTP(HttpResponseWriter& w, const HttpRequest& r) const;

  // Takes the request and answers it on a task of its own; returns at once.
  void ServeWebViewRequest(std::unique_ptr<webview::Request> req);
  // The same work on the calling task (the body of the task above).
  void ProcessWebViewRequest(webview::Request& req) const;

  // "/frelo/runtime.js": the binding line (when a description exists) followed by the page runtime script.
  const std::string& RuntimeScript() const { return runtime_js_; }

 private:
  AssetServer() = default;
  void ServeIndex(HttpResponseWriter& w, const HttpRequest& r) const;
  void WriteBlob(HttpResponseWriter& w, std::string_view name, std::string_view data) const;
  void ServeError(HttpResponseWriter& w, const std::string& message, const base::Error& err) const;

  HttpHandler handler_;
  std::string runtime_js_;
  std::string ipc_js_;
  std::shared_ptr<const logger::ShellLogger> logger_;
};

// The built-in page answered for an index path the tree has no file for.
std::string_view DefaultIndexHTML();

// `text` as the inside of a single-quoted script string.
std::string EscapeSingleQuotedScript(std::string_view text);

}  // namespace frelo::assetserver
