// The node heartbeat sink: each heartbeat with a known token adds connection time and earnings for its user.
#include "devstack/services.h"

namespace velmo::devstack {

void RegisterNode(httplib::Server& srv, State& state) {
  srv.Post("/heartbeat", [&state](const httplib::Request& req, httplib::Response& res) {
    Send(res, state.Heartbeat(req.get_header_value("Authorization"), req.body));
  });
}

}  // namespace velmo::devstack
