// The user-agent text of this build spelled out for tests, which pin it rather than recompute it: the operating
// system's name is part of it.
#pragma once

namespace velmo::testing {

#ifdef _WIN32
inline constexpr char kUserAgent[] = "Velmo dapp windows 2.17.0";
#else
inline constexpr char kUserAgent[] = "Velmo dapp linux 2.17.0";
#endif

}  // namespace velmo::testing
