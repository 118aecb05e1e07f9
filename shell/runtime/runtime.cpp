/*
 * Forwards each runtime call to a component looked up in the caller's context: events go to the
 * hub, window, script and quit calls to the frontend. No state is kept here. A failed component
 * lookup ends the process, so the forwarding functions need no error path.
 */
#include "shell/runtime/runtime.h"

#include <cstdio>
#include <memory>

#include "base/platform.h"
#include "base/task.h"
#include "shell/events/events.h"
#include "shell/frontend/frontend.h"

namespace frelo::runtime {

namespace {

constexpr char kContextError[] =
    "An invalid context was passed. This method requires the specific context given in the lifecycle hooks:\n"
    "docs/shell_runtime.md";

// The format must hold exactly two %s, first for the call's name and then for kContextError. Since
// this never returns, Component can dereference its pointer right after the check.
[[noreturn]] void Fail(const char* text_format, const char* name) {
  std::fprintf(stderr, text_format, name, kContextError);
  std::fputc('\n', stderr);
  base::Exit(1);
}

template <typename T>
T& Component(const base::Context& ctx, const char* key, const char* caller) {
  // Both a missing key and a stored null pointer count as an invalid context. The returned
  // reference shares no ownership, so callers use it at once and do not keep it.
  const auto* value = ctx.ValueAs<std::shared_ptr<T>>(key);
  if (value == nullptr || *value == nullptr)
    Fail("cannot call '%s': %s", caller);
  return **value;
}

frontend::Frontend& Host(const base::Context& ctx, const char* caller) {
  return Component<frontend::Frontend>(ctx, kFrontendKey, caller);
}

}  // namespace

base::Json ToJson(const EnvironmentInfo& env) {
  base::Json j = base::Json::object();
  j["buildType"] = env.BuildType;
  j["platform"] = env.Platform;
  j["arch"] = env.Arch;
  return j;
}

void EventsEmit(const base::Context& ctx, const std::string& eventName, const std::vector<base::Json>& data) {
  Component<events::Events>(ctx, kEventsKey, "runtime.EventsEmit").Emit(eventName, data);
}

void WindowShow(const base::Context& ctx) {
  Host(ctx, "runtime.WindowShow").WindowShow();
}
void WindowHide(const base::Context& ctx) {
  Host(ctx, "runtime.WindowHide").WindowHide();
}
void WindowUnminimise(const base::Context& ctx) {
  Host(ctx, "runtime.WindowUnminimise").WindowUnminimise();
}
void WindowMinimise(const base::Context& ctx) {
  Host(ctx, "runtime.WindowMinimise").WindowMinimise();
}
void WindowExecJS(const base::Context& ctx, const std::string& js) {
  Host(ctx, "runtime.WindowExecJS").ExecJS(js);
}

void Quit(const base::Context& ctx) {
  // Tested before the lookup so that a bare background context gets its own wording; a context
  // with values but no frontend passes here and fails in Host.
  if (ctx.IsBackground())
    Fail("Error calling '%s': %s", "runtime.Quit");
  Host(ctx, "runtime.Quit").Quit();
}

EnvironmentInfo Environment(const base::Context& ctx) {
  EnvironmentInfo env;
  // Unlike the components, a missing build type is not fatal and leaves the field empty.
  if (const auto* build_type = ctx.ValueAs<std::string>(kBuildTypeKey))
    env.BuildType = *build_type;
  env.Platform = base::OsName();
  env.Arch = base::ArchName();
  return env;
}

}  // namespace frelo::runtime
