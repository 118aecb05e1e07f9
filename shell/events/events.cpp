/*
 * Keeps named lists of host callbacks and a list of frontends behind one lock, and passes events
 * to both. Subscriptions all go through `OnMultiple`, which differs per caller only in the
 * delivery count. `Emit` and `Notify` first start the matching callbacks under the lock, then call
 * the frontends from a copied list with the lock released. The free functions at the end use no
 * hub state: they turn an event into a script call, first as JSON, then escaped for the quoted
 * string.
 */
#include "shell/events/events.h"

#include <algorithm>

#include "base/mutex.h"
#include "base/task.h"

namespace frelo::events {

namespace {
struct Listener {
  Callback callback;
  std::int64_t counter;  // -1: unlimited; otherwise deliveries left
  bool delete_ = false;
};
}  // namespace

struct Events::State {
  base::Mutex notifyLock;
  std::map<std::string, std::vector<std::shared_ptr<Listener>>> events GUARDED_BY(notifyLock);
  std::vector<std::shared_ptr<frontend::Frontend>> frontends GUARDED_BY(notifyLock);
};

Events::Events(const logger::ShellLogger* logger) : logger_(logger), state_(std::make_shared<State>()) {}
Events::~Events() = default;

void Events::AddFrontend(std::shared_ptr<frontend::Frontend> host) {
  base::MutexLock lock(state_->notifyLock);
  state_->frontends.push_back(std::move(host));
}

// Returns a copy so that callers can loop without the lock; the shared pointers keep each frontend
// alive meanwhile.
std::vector<std::shared_ptr<frontend::Frontend>> Events::Hosts() {
  base::MutexLock lock(state_->notifyLock);
  return state_->frontends;
}

std::function<void()> Events::On(const std::string& name, Callback callback) {
  return OnMultiple(name, std::move(callback), -1);
}

std::function<void()> Events::Once(const std::string& name, Callback callback) {
  return OnMultiple(name, std::move(callback), 1);
}

std::function<void()> Events::OnMultiple(const std::string& name, Callback callback, std::int64_t count) {
  auto listener = std::make_shared<Listener>(Listener{std::move(callback), count});
  {
    base::MutexLock lock(state_->notifyLock);
    state_->events[name].push_back(listener);
  }
  // Weak pointers let the returned function outlive the hub, and keep neither the hub's state nor
  // the callback alive.
  std::weak_ptr<State> weak_state = state_;
  std::weak_ptr<Listener> weak_listener = listener;
  return [weak_state, weak_listener, name] {
    auto state = weak_state.lock();
    if (!state)
      return;
    base::MutexLock lock(state->notifyLock);
    auto it = state->events.find(name);
    if (it == state->events.end())
      return;
    // Null once the listener is gone, which then matches no entry. Matching by pointer spares
    // listeners added later under the same name.
    auto target = weak_listener.lock();
    // An emptied list stays in the map.
    std::erase_if(it->second, [&](const std::shared_ptr<Listener>& l) { return l == target; });
  };
}

void Events::Off(const std::string& name) {
  base::MutexLock lock(state_->notifyLock);
  state_->events.erase(name);
}

void Events::OffAll() {
  base::MutexLock lock(state_->notifyLock);
  state_->events.clear();
}

void Events::DeliverToHostListeners(const std::string& name, const std::vector<base::Json>& data) {
  base::MutexLock lock(state_->notifyLock);
  auto it = state_->events.find(name);
  if (it == state_->events.end()) {
    logger_->Trace("No listeners for event '{}'", name);
    return;
  }
  bool marked = false;
  for (const auto& listener : it->second) {
    // A `Once` listener goes from 1 to 0 here and is removed before the lock is released, so a
    // concurrent emit cannot deliver to it again; -1 is never changed.
    if (listener->counter > 0)
      --listener->counter;
    // The task gets its own copies of the callback and data, as both may be gone by the time it
    // runs.
    base::Spawn([callback = listener->callback, data] { callback(data); });
    if (listener->counter == 0) {
      listener->delete_ = true;
      marked = true;
    }
  }
  if (!marked)
    return;
  // Erasing waits until the loop is over, since it would invalidate the loop's iterators.
  std::erase_if(it->second, [](const std::shared_ptr<Listener>& l) { return l->delete_; });
  if (it->second.empty())
    state_->events.erase(it);
}

void Events::Emit(const std::string& name, const std::vector<base::Json>& data) {
  DeliverToHostListeners(name, data);
  for (const auto& host : Hosts())
    host->Notify(name, data);
}

void Events::Notify(const frontend::Frontend* sender, const std::string& name, const std::vector<base::Json>& data) {
  DeliverToHostListeners(name, data);
  for (const auto& host : Hosts()) {
    if (host.get() != sender)
      host->Notify(name, data);
  }
}

std::string EscapeScriptString(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '\'':
        out += "\\'";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '<':
        out += "\\u003C";
        continue;
      case '>':
        out += "\\u003E";
        continue;
      case '&':
        out += "\\u0026";
        continue;
      case '=':
        out += "\\u003D";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // Line and paragraph separators end a string literal in older script engines.
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // With the loop's own increment this skips all three bytes of the separator.
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

base::Result<std::string> NotifyScript(const std::string& name, const std::vector<base::Json>& data) {
  base::Json notice = base::Json::object();
  notice["name"] = name;
  notice["data"] = base::Json(data);
  std::string text;
  try {
    text = notice.dump();
  } catch (const base::Json::exception& e) {
    return base::Fail(std::string("json: ") + e.what());
  }
  // The script engine undoes the escaping when it reads the literal, so the function receives the
  // plain JSON text.
  return "window.frelo.EventsNotify('" + EscapeScriptString(text) + "');";
}

}  // namespace frelo::events
