// The development stack's release store: serves the release that the build packed from the current program
// with the release packing step (cmake/release_pack.cmake) under "/desktopapp/", and on an admin switch a damaged
// form of it (velmo-release-variants).
//
// Switches ("variant"): "normal"; "bad-digest" (the manifest names another program's digest); "short-digest"
// (a 31-byte digest); "missing-file" (the archive lacks the node library); "escaping-entry" (the archive holds an
// entry whose path leaves the unpack folder); "older-version" (the manifest offers a version below the client's).
// The switch is process-wide, read and set under its own lock from any server thread.
#pragma once

#include <httplib.h>

#include <string>

namespace velmo::devstack {

// Serves the packed Linux release in `dir` (the packing step's output folder, with velmo-release-variants' damaged
// forms of its archive in variants/).
void RegisterReleaseStore(httplib::Server& srv, const std::string& dir);
// POST /admin/release {"variant": "..."} on the admin server; GET gives the current one.
void RegisterReleaseStoreAdmin(httplib::Server& srv);
// Back to "normal" (the admin reset).
void ResetReleaseStore();

}  // namespace velmo::devstack
