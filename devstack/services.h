// The services of the development stack, one file each, all on cpp-httplib servers bound to loopback.
//
// `Prepare` gives a server what every service shares: JSON error bodies for unknown routes and failures, and the
// forced answers and delays of the admin API for that service's name.
#pragma once

#include <httplib.h>

#include <string>

#include "devstack/state.h"

namespace velmo::devstack {

void Prepare(httplib::Server& srv, State& state, const std::string& service);
void Send(httplib::Response& res, const Reply& reply);

void RegisterIdentity(httplib::Server& srv, State& state);
void RegisterAccount(httplib::Server& srv, State& state);
void RegisterWebApp(httplib::Server& srv, State& state);
void RegisterRelease(httplib::Server& srv, State& state);
void RegisterNode(httplib::Server& srv, State& state);
void RegisterAdmin(httplib::Server& srv, State& state);

}  // namespace velmo::devstack
