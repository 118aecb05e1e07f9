/*
 * Implements a context as a chain of immutable nodes, each pointing to its parent, so deriving
 * adds a node and leaves the parent as it was. Values are found by walking up the chain, while the
 * deadline and cancellation state are copied into each new node and read without a walk.
 * Cancellation is the one shared, mutable part: it runs down a tree of weakly held states and
 * wakes waiters. Deadlines notify nobody; they are compared with the clock when asked.
 */
#include "base/context.h"

#include <algorithm>
#include <vector>

#include "base/mutex.h"

namespace base {

struct Context::CancelState {
  Mutex mu;
  CondVar cv;
  bool cancelled GUARDED_BY(mu) = false;
  std::vector<std::weak_ptr<CancelState>> children GUARDED_BY(mu);

  void Cancel() {
    std::vector<std::weak_ptr<CancelState>> kids;
    {
      MutexLock lock(mu);
      // A repeated call ends here, so the children are notified only once.
      if (cancelled)
        return;
      cancelled = true;
      // Taking the list out lets the children be cancelled after the lock is released, so no two
      // states' locks are held together here.
      kids.swap(children);
    }
    cv.NotifyAll();
    for (auto& weak : kids) {
      if (auto kid = weak.lock())
        kid->Cancel();
    }
  }
  bool IsCancelled() {
    MutexLock lock(mu);
    return cancelled;
  }
};

struct Context::Node {
  std::shared_ptr<const Node> parent;
  std::string key;
  std::any value;
  bool has_value = false;
  // The nearest cancellation on the chain (shared with ancestors when this node adds none).
  std::shared_ptr<CancelState> cancel;
  std::optional<Clock::time_point> deadline;
};

Context::Context() = default;

Context Context::WithValue(std::string key, std::any value) const {
  auto node = std::make_shared<Node>();
  node->parent = node_;
  node->key = std::move(key);
  node->value = std::move(value);
  node->has_value = true;
  if (node_) {
    node->cancel = node_->cancel;
    node->deadline = node_->deadline;
  }
  return Context(std::move(node));
}

const std::any* Context::Value(std::string_view key) const {
  for (const Node* n = node_.get(); n != nullptr; n = n->parent.get()) {
    if (n->has_value && n->key == key)
      return &n->value;
  }
  return nullptr;
}

std::pair<Context, std::function<void()>> Context::Derive(std::optional<Clock::time_point> deadline) const {
  auto node = std::make_shared<Node>();
  node->parent = node_;
  node->cancel = std::make_shared<CancelState>();
  node->deadline = node_ ? node_->deadline : std::nullopt;
  // A derived deadline can only tighten: under a parent with 10 s left, asking for 30 s keeps 10,
  // asking for 5 gives 5.
  if (deadline && (!node->deadline || *deadline < *node->deadline))
    node->deadline = deadline;
  if (node_ && node_->cancel) {
    std::shared_ptr<CancelState> parent = node_->cancel;
    // Checking and registering under one lock means a concurrent parent cancel either is seen here
    // or finds the new child in its list.
    MutexLock lock(parent->mu);
    if (parent->cancelled) {
      lock.Unlock();
      node->cancel->Cancel();
    } else {
      parent->children.push_back(node->cancel);
    }
  }
  // The cancel function doesn't keep the state alive; once no context holds it, calling does
  // nothing.
  std::weak_ptr<CancelState> weak = node->cancel;
  return {Context(std::move(node)), [weak] {
            if (auto state = weak.lock())
              state->Cancel();
          }};
}

std::pair<Context, std::function<void()>> Context::WithCancel() const {
  return Derive(std::nullopt);
}

std::pair<Context, std::function<void()>> Context::WithDeadline(Clock::time_point deadline) const {
  return Derive(deadline);
}

bool Context::Done() const {
  return Err().has_value();
}

std::optional<Error> Context::Err() const {
  if (!node_)
    return std::nullopt;
  // Checked before the deadline, so a context both cancelled and expired reports cancellation.
  if (node_->cancel && node_->cancel->IsCancelled())
    return ErrCanceled();
  if (node_->deadline && Clock::now() >= *node_->deadline)
    return ErrDeadlineExceeded();
  return std::nullopt;
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  return node_ ? node_->deadline : std::nullopt;
}

bool Context::WaitFor(Clock::duration timeout) const {
  auto until = Clock::now() + timeout;
  if (node_ && node_->deadline)
    until = std::min(until, *node_->deadline);
  if (!node_ || !node_->cancel) {
    // Nothing can cancel this context; only the deadline can end it.
    auto now = Clock::now();
    if (until > now) {
      Mutex mu;
      CondVar cv;
      MutexLock lock(mu);
      // The constant false predicate keeps a spurious wake-up from ending the wait early.
      cv.WaitUntil(mu, until, [] { return false; });
    }
    return Done();
  }
  {
    CancelState& cancel = *node_->cancel;
    MutexLock lock(cancel.mu);
    cancel.cv.WaitUntil(cancel.mu, until, [&]() REQUIRES(cancel.mu) { return cancel.cancelled; });
  }
  return Done();
}

bool Context::IsBackground() const {
  return node_ == nullptr;
}

const Error& Context::ErrCanceled() {
  static const Error err = Error::New("context canceled");
  return err;
}

const Error& Context::ErrDeadlineExceeded() {
  static const Error err = Error::New("context deadline exceeded");
  return err;
}

}  // namespace base
