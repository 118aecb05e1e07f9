// Runtime calls: how application components drive the shell (emit events to the page, show, hide or restore the
// window, run a script in the page, quit, read the build environment).
//
// Every call takes the shell context that the runner hands to the lifecycle hooks and finds the shell's components
// in it. Any task may call them; the host moves window work to the window's thread. A call given a context that
// lacks its component cannot do anything sensible and ends the process (status 1) after saying why.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"

namespace frelo::runtime {

// Keys of the shell context and the types of their values.
inline constexpr char kDebugKey[] = "debug";                      // bool (false)
inline constexpr char kDevtoolsEnabledKey[] = "devtoolsEnabled";  // bool (false)
inline constexpr char kLoggerKey[] = "logger";                    // std::shared_ptr<logger::ShellLogger>
inline constexpr char kObfuscatedKey[] = "obfuscated";            // bool (false)
inline constexpr char kEventsKey[] = "events";                    // std::shared_ptr<events::Events>
inline constexpr char kBuildTypeKey[] = "buildtype";              // std::string ("production")
inline constexpr char kFrontendKey[] = "frontend";                // std::shared_ptr<frontend::Frontend>

struct EnvironmentInfo {
  std::string BuildType;
  std::string Platform;
  std::string Arch;
};
base::Json ToJson(const EnvironmentInfo& env);  // keys "buildType", "platform", "arch"

void EventsEmit(const base::Context& ctx, const std::string& eventName, const std::vector<base::Json>& data = {});
void WindowShow(const base::Context& ctx);
void WindowHide(const base::Context& ctx);
void WindowUnminimise(const base::Context& ctx);
void WindowMinimise(const base::Context& ctx);
void WindowExecJS(const base::Context& ctx, const std::string& js);
void Quit(const base::Context& ctx);
// The build type from the context (empty when absent), this platform ("linux" or "windows") and "amd64".
EnvironmentInfo Environment(const base::Context& ctx);

}  // namespace frelo::runtime
