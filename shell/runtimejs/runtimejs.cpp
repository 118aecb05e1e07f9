#include "shell/runtimejs/runtimejs.h"

#include <cstdlib>

#include "frelo_runtimejs/embedded.h"

namespace frelo::runtimejs {

namespace {

std::string_view Find(std::string_view path) {
  for (const auto& entry : Scripts()) {
    if (entry.path == path)
      return {reinterpret_cast<const char*>(entry.data.data()), entry.data.size()};
  }
  std::abort();  // both files are embedded by the build; a missing one is a build fault
}

}  // namespace

std::string_view IPC() {
  static const std::string_view script = Find("ipc.js");
  return script;
}

std::string_view Runtime() {
  static const std::string_view script = Find("runtime.js");
  return script;
}

}  // namespace frelo::runtimejs
