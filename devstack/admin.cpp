// The admin API for tests and developers: users and tokens, forced answers, settings and reset.
#include "devstack/release_store.h"
#include "devstack/services.h"

namespace velmo::devstack {
namespace {

// Parses the request body as JSON and hands it on; a malformed body is a 400 error.
template <typename F>
httplib::Server::Handler WithJson(F op) {
  return [op](const httplib::Request& req, httplib::Response& res) {
    auto body = base::JsonParse(req.body.empty() ? "{}" : req.body);
    if (!body) {
      Send(res, ErrorReply(400, body.error().message()));
      return;
    }
    Send(res, op(*body));
  };
}

}  // namespace

void RegisterAdmin(httplib::Server& srv, State& state) {
  srv.Post("/admin/reset", [&state](const httplib::Request&, httplib::Response& res) {
    state.Reset();
    ResetReleaseStore();
    Send(res, Reply{200, base::Json::object()});
  });
  srv.Post("/admin/users", WithJson([&state](const base::Json& body) { return state.CreateUser(body); }));
  srv.Get(R"(/admin/users/([^/]+))", [&state](const httplib::Request& req, httplib::Response& res) {
    Send(res, state.UserState(req.matches[1].str()));
  });
  srv.Post("/admin/faults", WithJson([&state](const base::Json& body) { return state.AddFault(body); }));
  srv.Delete("/admin/faults", [&state](const httplib::Request&, httplib::Response& res) {
    state.ClearFaults();
    Send(res, Reply{200, base::Json::object()});
  });
  srv.Post("/admin/settings", WithJson([&state](const base::Json& body) { return state.UpdateSettings(body); }));
  RegisterReleaseStoreAdmin(srv);
}

}  // namespace velmo::devstack
