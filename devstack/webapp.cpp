// The web dashboard: one small page, enough for the client's "open dashboard" link to land somewhere real.
#include "devstack/services.h"

namespace velmo::devstack {

void RegisterWebApp(httplib::Server& srv, State&) {
  srv.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Velmo dashboard</title></head>
<body><h1>Velmo dashboard</h1><p>This is the development stack's stand-in for the web dashboard.</p></body></html>
)",
                    "text/html; charset=utf-8");
  });
}

}  // namespace velmo::devstack
