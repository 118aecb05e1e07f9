// The user-agent text of this build spelled out for tests, which pin it rather than recompute it: the operating
// system's name is part of it. The version is the project's, the one number every part of the build takes.
#pragma once

#include "velmo/version.h"

namespace velmo::testing {

#ifdef _WIN32
inline constexpr char kUserAgent[] = "Velmo dapp windows " VELMO_VERSION;
#else
inline constexpr char kUserAgent[] = "Velmo dapp linux " VELMO_VERSION;
#endif

}  // namespace velmo::testing
