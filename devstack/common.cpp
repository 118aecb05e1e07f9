/*
 * Sends replies as JSON and gives a server its limits, its error bodies and its forced faults.
 * With a service name, each request first asks State for a fault, which can delay it, answer in
 * place of the route, or both. The hook holds a reference to the state, so the state must outlive
 * the server.
 */
#include <chrono>
#include <thread>

#include "devstack/services.h"

namespace velmo::devstack {

void Send(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  res.set_content(reply.body.dump(), "application/json");
}

void Prepare(httplib::Server& srv, State& state, const std::string& service) {
  srv.set_read_timeout(10, 0);
  srv.set_write_timeout(10, 0);
  srv.set_keep_alive_timeout(5);
  srv.set_tcp_nodelay(true);
  // Request bodies may be up to 1 MiB.
  srv.set_payload_max_length(1 << 20);
  srv.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    // Handlers that already wrote an error body keep it.
    if (!res.body.empty() || res.has_header("X-Devstack-Fault"))
      return httplib::Server::HandlerResponse::Unhandled;
    std::string msg = res.status == 404 ? "not found" : res.status == 400 ? "bad request" : "request failed";
    Send(res, ErrorReply(res.status, msg));
    return httplib::Server::HandlerResponse::Handled;
  }));
  srv.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    Send(res, ErrorReply(500, "internal error"));
  });
  // A server prepared with an empty name gets no fault hook.
  if (service.empty())
    return;
  srv.set_pre_routing_handler([&state, service](const httplib::Request& req, httplib::Response& res) {
    auto fault = state.TakeFault(service, req.method, req.path);
    if (!fault)
      return httplib::Server::HandlerResponse::Unhandled;
    if (fault->delay_ms > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(fault->delay_ms));
    // Status 0 means delay only: the request waits, then goes to its normal route.
    if (fault->status == 0)
      return httplib::Server::HandlerResponse::Unhandled;
    res.status = fault->status;
    // Tells the error handler above to leave this answer alone, even when its body is empty.
    res.set_header("X-Devstack-Fault", "1");
    res.set_content(fault->body, fault->content_type.c_str());
    return httplib::Server::HandlerResponse::Handled;
  });
}

}  // namespace velmo::devstack
