// The event hub: named events with a list of JSON values, carried between host components and the page.
//
// Host components subscribe with `On`/`Once`/`OnMultiple` and emit with `Emit`; the page's events arrive through
// `Notify` (from the dispatcher) and reach host listeners only. Every operation may be called from any task. One
// lock guards the listener map; callbacks are started on tasks of their own while it is held and never run under
// it, so a callback may use the hub freely. The hub and its hosts live as long as the process.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "shell/frontend/frontend.h"
#include "shell/logger/logger.h"

namespace frelo::events {

using Callback = std::function<void(const std::vector<base::Json>& data)>;

class Events {
 public:
  explicit Events(const logger::ShellLogger* logger);
  ~Events();

  // Delivers to host listeners, then to every host's page.
  void Emit(const std::string& name, const std::vector<base::Json>& data);
  // Delivers to host listeners, then to every host other than `sender` (an event from a page is not echoed).
  void Notify(const frontend::Frontend* sender, const std::string& name, const std::vector<base::Json>& data);
  // Removes the event and all its listeners.
  void Off(const std::string& name);
  void OffAll();
  // Each returns a function that removes this listener again.
  std::function<void()> On(const std::string& name, Callback callback);
  std::function<void()> OnMultiple(const std::string& name, Callback callback, std::int64_t count);
  std::function<void()> Once(const std::string& name, Callback callback);

  // Used once by the runner.
  void AddFrontend(std::shared_ptr<frontend::Frontend> host);

 private:
  struct State;
  void DeliverToHostListeners(const std::string& name, const std::vector<base::Json>& data);
  std::vector<std::shared_ptr<frontend::Frontend>> Hosts();

  const logger::ShellLogger* logger_;
  std::shared_ptr<State> state_;
};

// The script that hands an event notice {"name","data"} to the page's runtime:
// "window.frelo.EventsNotify('<notice JSON, escaped for a single-quoted script string>');". Fails when the notice
// cannot be serialised (text that is not valid UTF-8).
[[nodiscard]] base::Result<std::string> NotifyScript(const std::string& name, const std::vector<base::Json>& data);

// `text` escaped to sit inside a single- or double-quoted script string: backslash and both quotes get a
// backslash; "<", ">", "&", "=" and control characters become \u escapes.
std::string EscapeScriptString(std::string_view text);

}  // namespace frelo::events
