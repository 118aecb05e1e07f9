/*
 * Answers web view requests with the application's assets, the runtime scripts and a processed
 * index page. A request enters at ServeWebViewRequest, becomes an HttpRequest on a spawned task
 * and goes to AssetServer::ServeHTTP, which answers the script paths itself, sends index paths
 * through ServeIndex and leaves the rest to the handler chain. That chain is the optional
 * middleware around an AssetHandler, which for GET tries the file tree first and then the custom
 * handler. Two writer wrappers sit between handlers and response: one holds back index pages for
 * rewriting, the other fills in a missing content type and status.
 */
#include "shell/assetserver/assetserver.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "base/files.h"
#include "base/strings.h"
#include "base/task.h"
#include "shell/assetserver/html.h"
#include "shell/assetserver/mime.h"
#include "shell/assetserver/serve_content.h"
#include "shell/assetserver/sniff.h"

namespace frelo::assetserver {

namespace {

constexpr std::string_view kIndexHTML = "index.html";

// "dist/index.html" gives "dist"; a path without a slash gives ".", the name used here for the
// root of a tree.
std::string DirName(std::string_view p) {
  auto slash = p.rfind('/');
  return slash == std::string_view::npos ? "." : std::string(p.substr(0, slash));
}

// Walks down from the root while each directory holds at most one entry; names the last directory reached.
std::string ApparentRoot(const FS& fs) {
  std::string dir = ".";
  while (true) {
    auto file = fs.Open(dir);
    if (!file)
      return dir;
    auto entries = (*file)->ReadDir();
    if (!entries || entries->size() != 1 || !entries->front().is_dir)
      return dir;
    // The root "." is left out of joined names: a tree holding only frontend, which holds only
    // dist, gives "frontend/dist".
    dir = dir == "." ? entries->front().name : dir + "/" + entries->front().name;
  }
}

// An index.html at the root settles the search without a walk. Otherwise the path with the fewest
// characters wins, and on a tie the one met first stays, since the comparison is strict. Of
// dist/index.html (15) and dist/docs/index.html (20) the first is taken, which gives "dist".
base::Result<std::string> FindIndexDir(const FS& fs) {
  if (auto index = fs.Open(kIndexHTML); index)
    return std::string(".");
  std::optional<std::string> best;
  TRY(WalkDir(fs, ".", [&](const std::string& path, bool is_dir) {
    if (is_dir || !path.ends_with(kIndexHTML))
      return;
    if (!best || path.size() < best->size())
      best = path;
  }));
  if (!best) {
    std::string msg = "no 'index.html' could be found in the asset file tree";
    if (dynamic_cast<const EmbeddedFS*>(&fs) != nullptr) {
      msg += fmt::format(", please make sure the embedded directory '{}' is correct and contains your assets",
                         ApparentRoot(fs));
    }
    return base::Fail(msg);
  }
  return DirName(*best);
}

// The hint only reserves memory. Reading goes on until Read returns 0, so a wrong hint does not
// cut the content short.
base::Result<std::string> ReadAll(File& file, std::size_t size_hint) {
  std::string out;
  out.reserve(size_hint);
  char buf[16384];
  while (true) {
    std::size_t n = TRY(file.Read(buf));
    if (n == 0)
      return out;
    out.append(buf, n);
  }
}

// Records the response of an index request instead of passing it on when it is a 404 or an HTML page; any other
// response goes through unchanged.
class RecordingWriter : public HttpResponseWriter {
 public:
  explicit RecordingWriter(HttpResponseWriter& out) : out_(out) {}

  // Until the decision, and for a response that is held back, headers collect in header_. Once a
  // response passes through, callers get the real header, so later changes are not lost in the
  // copy.
  Header& GetHeader() override { return decided_ && !recording_ ? out_.GetHeader() : header_; }
  base::Result<std::size_t> Write(std::string_view data) override {
    if (!decided_) {
      // The type must be set before WriteHeader, which looks at it to decide whether to record.
      if (!header_.Has("Content-Type"))
        header_.Set("Content-Type", DetectContentType(data));
      WriteHeader(200);
    }
    if (recording_) {
      body_.append(data);
      return data.size();
    }
    return out_.Write(data);
  }
  void WriteHeader(int status) override {
    if (decided_)
      return;
    decided_ = true;
    status_ = status;
    // The type is searched for text/html, so a value with a charset counts too. A stylesheet with
    // status 200, or any 304, passes through.
    recording_ = status == 404 || (status == 200 && header_.Get("Content-Type").find("text/html") != std::string::npos);
    if (!recording_) {
      // The headers set so far exist only in header_, so they have to be copied before the status
      // goes out.
      for (const auto& [k, values] : header_.fields()) {
        for (const auto& v : values)
          out_.GetHeader().Add(k, v);
      }
      out_.WriteHeader(status);
    }
  }

  // Also false when the handler wrote nothing at all; status() is then 0.
  bool recording() const { return recording_; }
  int status() const { return status_; }
  const std::string& body() const { return body_; }

 private:
  HttpResponseWriter& out_;
  Header header_;
  bool decided_ = false;
  bool recording_ = false;
  int status_ = 0;
  std::string body_;
};

// Sets a sniffed "Content-Type" and status 200 on the first data write when the handler set neither, and passes on
// only the first status.
class SniffingWriter : public HttpResponseWriter {
 public:
  explicit SniffingWriter(HttpResponseWriter& out) : out_(out) {}
  Header& GetHeader() override { return out_.GetHeader(); }
  base::Result<std::size_t> Write(std::string_view data) override {
    if (!status_written_) {
      if (!out_.GetHeader().Has("Content-Type"))
        out_.GetHeader().Set("Content-Type", DetectContentType(data));
      WriteHeader(200);
    }
    return out_.Write(data);
  }
  void WriteHeader(int status) override {
    if (status_written_)
      return;
    status_written_ = true;
    out_.WriteHeader(status);
  }
  // Tells ProcessWebViewRequest whether anything has answered the request.
  bool status_written() const { return status_written_; }

 private:
  HttpResponseWriter& out_;
  bool status_written_ = false;
};

}  // namespace

std::string EscapeSingleQuotedScript(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
          // U+2028 and U+2029 end a line inside a script string.
          out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          // The loop's own step covers the first of the three bytes and this covers the other two.
          // A sequence cut off at the end of the text fails the length test above and is copied
          // byte by byte.
          i += 2;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out;
}

// The AssetServer record is copied as it stands, and setting it together with either older option
// is an error. The older pair alone becomes an Options without middleware.
base::Result<Options> BuildAssetServerConfig(const MainPageOptions& options) {
  if (options.AssetServer != nullptr) {
    if (options.Assets != nullptr || options.AssetsHandler) {
      return base::Fail(
          "It's not possible to use the deprecated Assets and AssetsHandler options and the new AssetServer option "
          "at the same time. Please migrate all your Assets options to the AssetServer option.");
    }
    return *options.AssetServer;
  }
  return Options{options.Assets, options.AssetsHandler, nullptr};
}

// ---- Asset handler -----------------------------------------------------------------------------------------------

base::Result<AssetHandler> AssetHandler::New(std::shared_ptr<const FS> fs,
                                             HttpHandler handler,
                                             std::shared_ptr<const logger::ShellLogger> logger) {
  AssetHandler h;
  h.handler_ = std::move(handler);
  h.logger_ = std::move(logger);
  if (fs != nullptr) {
    // A root that cannot be opened fails here, at construction, instead of at the first request.
    TRY(fs->Open("."));
    std::string dir = TRY(FindIndexDir(*fs));
    // The directory of the index page becomes the root: with dist/index.html in the tree, a
    // request for /app.js opens dist/app.js.
    h.fs_ = dir == "." ? fs : std::make_shared<SubFS>(fs, dir);
  }
  return h;
}

void AssetHandler::ServeHTTP(HttpResponseWriter& w, const HttpRequest& r) const {
  const std::string& path = r.path;
  if (base::EqualsIgnoreAsciiCase(r.method, "GET")) {
    std::string filename = base::CleanPath(path.starts_with('/') ? std::string_view(path).substr(1) : path);
    logger_->Debug("[AssetHandler] Handling request '{}' (file='{}')", path, filename);
    // Without a file tree a not-found error is made up, so the request takes the same fallback as
    // one for a missing file.
    base::Status served = fs_ ? ServeFSFile(w, r, filename) : base::Fail(base::Error::Wrap(ErrNotExist(), "open"));
    if (served)
      return;
    // Only not-found leads to the custom handler. Other failures, such as a directory requested
    // without its trailing slash, are logged and answered with 500.
    if (served.error().Is(ErrNotExist())) {
      if (handler_) {
        logger_->Debug("[AssetHandler] File '{}' not found, serving '{}' by AssetHandler", filename, path);
        handler_(w, r);
      } else {
        w.WriteHeader(404);
      }
      return;
    }
    logger_->Error("[AssetHandler] Unable to handle request '{}': {}", path, served.error().message());
    HttpError(w, served.error().message(), 500);
    return;
  }
  // The file tree serves GET alone; other methods go to the custom handler or, without one, end in
  // 405.
  if (handler_) {
    logger_->Debug("[AssetHandler] No GET request, serving '{}' by AssetHandler", path);
    handler_(w, r);
    return;
  }
  w.WriteHeader(405);
}

// Failures to open or stat a file come back before anything is set on w, so the caller can still
// give the request to the custom handler. That includes a directory without an index.html.
base::Status AssetHandler::ServeFSFile(HttpResponseWriter& w, const HttpRequest& r, std::string filename) const {
  auto file = TRY(fs_->Open(filename));
  FileInfo info = TRY(file->Stat());
  const std::string& url = r.path;
  const bool directory_path = url.empty() || url.back() == '/';
  if (info.is_dir) {
    if (!directory_path) {
      return base::Fail(
          "a directory has been requested without a trailing slash, please add a trailing slash to your request");
    }
    // "." gives "index.html", and "docs" gives "docs/index.html".
    filename = filename == "." ? std::string(kIndexHTML) : filename + "/" + std::string(kIndexHTML);
    file = TRY(fs_->Open(filename));
    // The index file's name, size and time must replace those of the directory, since the response
    // below is built from info.
    info = TRY(file->Stat());
  } else if (directory_path) {
    return base::Fail(
        "a file has been requested with a trailing slash, please remove the trailing slash from your request");
  }

  // The first bytes decide the content type when the table does not know the extension.
  std::string head;
  if (!w.GetHeader().Has("Content-Type")) {
    head.resize(512);
    std::size_t got = 0;
    // Read may return less than asked for, so this repeats until 512 bytes are there or the file
    // ends. A file of 100 bytes leaves head with 100.
    while (got < head.size()) {
      std::size_t n = TRY(file->Read(std::span<char>(head.data() + got, head.size() - got)));
      if (n == 0)
        break;
      got += n;
    }
    head.resize(got);
    w.GetHeader().Set("Content-Type", GetMimetype(filename, head));
  }

  if (file->Seekable()) {
    // Filling head may have moved the read position, so the content has to be taken from the start
    // again.
    if (!file->Seek(0))
      return base::Fail("seeker can't seek");
    if (auto contents = file->Contents()) {
      ServeContent(w, r, info.name, info.mod_time, *contents);
      return base::Ok();
    }
    std::string content = TRY(ReadAll(*file, static_cast<std::size_t>(info.size)));
    ServeContent(w, r, info.name, info.mod_time, content);
    return base::Ok();
  }
  w.GetHeader().Set("Content-Length", std::to_string(info.size));
  // This file cannot be rewound, so the bytes already in head are sent first and the rest after
  // them. Reading it all before the first Write means a read error cannot cut off a body already
  // begun.
  std::string rest = TRY(ReadAll(*file, static_cast<std::size_t>(info.size)));
  TRY(w.Write(head));
  TRY(w.Write(rest));
  return base::Ok();
}

// ---- Asset server ------------------------------------------------------------------------------------------------

base::Result<std::shared_ptr<AssetServer>> AssetServer::NewAssetServerMainPage(
    std::string_view bindings_json,
    const MainPageOptions& options,
    std::shared_ptr<const logger::ShellLogger> logger,
    RuntimeAssets runtime) {
  Options resolved = TRY(BuildAssetServerConfig(options));
  return NewAssetServer(bindings_json, resolved, std::move(logger), runtime);
}

base::Result<std::shared_ptr<AssetServer>> AssetServer::NewAssetServer(
    std::string_view bindings_json,
    const Options& options,
    std::shared_ptr<const logger::ShellLogger> logger,
    RuntimeAssets runtime) {
  // Middleware alone is enough. The AssetHandler beneath it then has neither tree nor handler and
  // answers what reaches it with 404 for GET and 405 otherwise.
  if (options.Assets == nullptr && !options.Handler && !options.Middleware) {
    return base::Fail("AssetServer options invalid: either Assets, Handler or Middleware must be set");
  }
  AssetHandler assets = TRY(AssetHandler::New(options.Assets, options.Handler, logger));
  auto asset_handler = std::make_shared<const AssetHandler>(std::move(assets));
  // The closure shares ownership of the asset handler, which therefore lives as long as any copy
  // of the closure, such as one the middleware keeps.
  HttpHandler handler = [asset_handler](HttpResponseWriter& w, const HttpRequest& r) {
    asset_handler->ServeHTTP(w, r);
  };
  if (options.Middleware)
    handler = options.Middleware(handler);

  std::shared_ptr<AssetServer> server(new AssetServer());
  server->handler_ = std::move(handler);
  server->logger_ = std::move(logger);
  if (!bindings_json.empty()) {
    // The assignment goes in front of the runtime script, so the bindings are set by the time that
    // script runs. An apostrophe in the JSON, as in it's, is written as it\'s and does not end the
    // string. Empty JSON leaves the line out.
    server->runtime_js_ = "window.frelobindings='" + EscapeSingleQuotedScript(bindings_json) + "';\n";
  }
  server->runtime_js_.append(runtime.runtime_js);
  server->ipc_js_ = std::string(runtime.ipc_js);
  return server;
}

// WebSocket upgrades and GET requests for the two scripts are answered before handler_, so
// middleware does not see them. Index requests still reach it, through ServeIndex.
void AssetServer::ServeHTTP(HttpResponseWriter& w, const HttpRequest& r) const {
  if (base::EqualsIgnoreAsciiCase(r.header.Get("Upgrade"), "websocket")) {
    w.WriteHeader(501);
    return;
  }
  if (r.method == "GET") {
    const std::string& path = r.path;
    if (path == "/frelo/runtime.js") {
      WriteBlob(w, path, runtime_js_);
      return;
    }
    if (path == "/frelo/ipc.js") {
      WriteBlob(w, path, ipc_js_);
      return;
    }
    // "/", "/docs/" and "/docs/index.html" all count as index requests, whether or not such a page
    // exists.
    if (path.empty() || path.ends_with('/') || path.ends_with("/index.html")) {
      ServeIndex(w, r);
      return;
    }
  }
  handler_(w, r);
}

void AssetServer::ServeIndex(HttpResponseWriter& w, const HttpRequest& r) const {
  RecordingWriter rec(w);
  handler_(rec, r);
  // Nothing is left to do: either the response has already gone to w or the handler wrote none.
  if (!rec.recording())
    return;
  if (rec.status() == 200) {
    auto html = ProcessIndexHTML(rec.body());
    if (!html) {
      ServeError(w, "Unable to processIndexHTML", html.error());
      return;
    }
    // The recorded headers are not carried over. WriteBlob works out the length from the processed
    // page, whose size may differ from the recorded one.
    WriteBlob(w, kIndexHTML, *html);
    return;
  }
  // The 404 is not passed on, since WriteBlob sends this page with status 200.
  WriteBlob(w, kIndexHTML, DefaultIndexHTML());  // the tree has no page here: show ours
}

// Length and type have to be set before WriteHeader. A type already present on w is kept;
// otherwise name and data decide it.
void AssetServer::WriteBlob(HttpResponseWriter& w, std::string_view name, std::string_view data) const {
  Header& h = w.GetHeader();
  h.Set("Content-Length", std::to_string(data.size()));
  if (!h.Has("Content-Type"))
    h.Set("Content-Type", GetMimetype(name, data));
  w.WriteHeader(200);
  if (auto written = w.Write(data); !written) {
    ServeError(w, fmt::format("Unable to write content {}", name), written.error());
  }
}

void AssetServer::ServeError(HttpResponseWriter& w, const std::string& message, const base::Error& err) const {
  logger_->Error("[AssetServer] {}: {}", message, err.message());
  w.WriteHeader(500);
}

// The server must be owned by a shared_ptr, as the one from NewAssetServer is, or shared_from_this
// throws. The task holds both server and request, so neither goes away before it is done.
void AssetServer::ServeWebViewRequest(std::unique_ptr<webview::Request> req) {
  auto self = shared_from_this();
  std::shared_ptr<webview::Request> owned(std::move(req));
  base::Spawn([self, owned] { self->ProcessWebViewRequest(*owned); });
}

// Carries one request to its end. Whether it was served or failed, the same steps follow in order:
// close the body, make sure a status was sent, finish the response, close the request.
void AssetServer::ProcessWebViewRequest(webview::Request& req) const {
  auto uri_result = req.URL();
  const std::string uri = uri_result ? *uri_result : std::string();
  SniffingWriter rw(req.Response());

  auto close_request = [&] {
    if (auto closed = req.Close(); !closed) {
      logger_->Error("[AssetServer] Unable to call close for request for uri '{}'", uri);
    }
  };
  auto request_error = [&](const base::Error& err) {
    std::string shown = uri;
    if (auto u = base::http::ParseUrl(uri); u && u->IsAbsolute()) {
      std::string prefix = u->scheme + "://" + (u->user_info.empty() ? "" : u->user_info + "@") + u->host;
      if (shown.starts_with(prefix))
        shown = shown.substr(prefix.size());
    }
    logger_->Error("[AssetServer] Error processing request '{}': {} (HttpResponse=500)", shown, err.message());
    HttpError(rw, err.message(), 500);
  };

  // The work sits in a lambda that is called at once, so an early return leaves only the lambda
  // and the closing steps below still run.
  [&] {
    if (!uri_result) {
      logger_->Error("[AssetServer] Error processing request, unable to get URL: {} (HttpResponse=500)",
                     uri_result.error().message());
      HttpError(rw, uri_result.error().message(), 500);
      return;
    }
    auto method = req.Method();
    if (!method)
      return request_error(base::Error::Wrap(method.error(), "HTTP-Method"));
    auto header = req.Header();
    if (!header)
      return request_error(base::Error::Wrap(header.error(), "HTTP-Header"));
    auto body = req.Body();
    if (!body)
      return request_error(base::Error::Wrap(body.error(), "HTTP-Body"));

    HttpRequest r;
    r.method = *method;
    auto url = base::http::ParseUrl(uri);
    if (!url)
      return request_error(base::Error::Wrap(url.error(), "HTTP-Request"));
    // Routing and file lookup use the decoded path: /my%20page.js becomes "/my page.js". This has
    // to happen before url is moved into the request.
    auto path = base::http::PathUnescape(url->path);
    if (!path)
      return request_error(base::Error::Wrap(path.error(), "HTTP-Request"));
    r.url = std::move(*url);
    r.path = std::move(*path);
    if (*body != nullptr) {
      std::string data;
      char buf[16384];
      while (true) {
        auto n = (*body)->Read(buf);
        if (!n)
          return request_error(base::Error::Wrap(n.error(), "HTTP-Request"));
        if (*n == 0)
          break;
        data.append(buf, *n);
      }
      r.body = std::move(data);
      // An unknown or zero length leaves content_length as it was; the body has been read in full
      // either way.
      if (auto len = (*body)->Length(); len && *len != 0)
        r.content_length = *len;
    }
    // Scheme, user info, host and fragment are removed before the request URI is built, so
    // handlers see a URL relative to the server.
    r.url.scheme.clear();
    r.url.user_info.clear();
    r.url.host.clear();
    r.url.has_authority = false;
    r.url.fragment.clear();
    r.url.has_fragment = false;
    r.request_uri = r.url.RequestUri();
    r.header = std::move(*header);
    // Each request carries the same remote address, so handlers cannot tell clients apart by it.
    r.remote_addr = "192.0.2.1:1234";
    // Must follow the assignment of r.header above, which would otherwise overwrite it.
    if (r.content_length > 0)
      r.header.Set("Content-Length", std::to_string(r.content_length));
    if (r.header.Has("Host"))
      r.host = r.header.Get("Host");

    ServeHTTP(rw, r);
  }();

  // The body is asked for again because the first result was local to the lambda, which may also
  // have returned before reaching it.
  if (auto body = req.Body(); body && *body != nullptr)
    (void)(*body)->Close();
  // No status so far means that no handler wrote a response, for example when middleware returned
  // without answering.
  if (!rw.status_written())
    rw.WriteHeader(501);
  if (auto finished = req.Response().Finish(); !finished) {
    logger_->Error("[AssetServer] Error finishing request '{}': {}", uri, finished.error().message());
  }
  close_request();
}

// The view points to static storage and stays valid after the call. ServeIndex shows this page
// when the handlers answer an index request with 404.
std::string_view DefaultIndexHTML() {
  static constexpr std::string_view kPage = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>index.html not found</title>
<style>
html, body { height: 100%; margin: 0; }
body { background-color: rgba(33, 37, 43); color: white; font-family: sans-serif; display: flex;
       flex-direction: column; align-items: center; justify-content: center; text-align: center; }
.logo { width: 50%; height: 30%; background-repeat: no-repeat; background-position: center; background-size: contain;
        background-image: url("data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'><circle cx='50' cy='50' r='44' fill='none' stroke='white' stroke-width='6'/><path d='M30 32 L50 70 L70 32' fill='none' stroke='white' stroke-width='8' stroke-linejoin='round'/></svg>"); }
p { margin: 0.4em; font-size: 1.2em; }
</style>
</head>
<body>
<div class="logo"></div>
<p>index.html not found</p>
<p>Please try reloading the page</p>
</body>
</html>
)html";
  return kPage;
}

}  // namespace frelo::assetserver
