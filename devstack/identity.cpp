// The identity server: the user-info endpoint that validates access tokens. Sign-in pages join this server.
#include "devstack/services.h"

namespace velmo::devstack {

void RegisterIdentity(httplib::Server& srv, State& state) {
  srv.Get("/oauth2/userinfo", [&state](const httplib::Request& req, httplib::Response& res) {
    Send(res, state.UserInfo(req.get_header_value("Authorization")));
  });
}

}  // namespace velmo::devstack
