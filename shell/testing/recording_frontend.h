// Test helper: a Frontend that records every operation as a text ("WindowSetSize(800,600)") with the thread it
// ran on, and answers queries from settable fields. `Run` starts OnStartup on a task of its own and `RunMainLoop`
// blocks until `Quit` is accepted (OnBeforeClose not answering true), as a real host does. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/task.h"
#include "shell/frontend/frontend.h"

namespace frelo::testing {

// Turns every operation into a text appended to one list, so that a test can check what the code
// under test asked for, in which order and on which thread. All operations go through Record,
// which takes the mutex and wakes whoever waits on the condition variable; WaitForCalls and
// RunMainLoop both sleep on it, one for the length of the list and one for an accepted Quit. Query
// operations record themselves first and then return a public answer field. These fields are read
// outside the mutex, so a test sets them before the code under test can query them.
class RecordingFrontend : public frontend::Frontend {
 public:
  struct Call {
    std::string text;
    std::thread::id thread;
  };

  // `app` (optional) supplies the lifecycle hooks used by Run and Quit.
  explicit RecordingFrontend(const options::App* app = nullptr) : app_(app) {}

  // Waits (with a generous bound) until at least `count` operations were recorded; returns all recorded so far.
  std::vector<Call> WaitForCalls(std::size_t count, std::chrono::seconds bound = std::chrono::seconds(20)) {
    std::unique_lock lock(mu_);
    // The count is the total since construction, not the number of new calls: after three
    // operations, asking for 3 returns at once and waiting for the next one means asking for 4.
    // The condition is checked again at each wake-up, since Quit notifies the same variable. When
    // the bound passes, the shorter list is returned without an error, so callers check its size
    // before indexing.
    cv_.wait_for(lock, bound, [&] { return calls_.size() >= count; });
    return calls_;
  }
  std::vector<std::string> Texts() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& c : calls_)
      out.push_back(c.text);
    return out;
  }
  // Empty until Run has stored its context.
  std::optional<base::Context> RunContext() {
    std::lock_guard lock(mu_);
    return run_context_;
  }

  // Answers of the query operations.
  base::Result<std::string> clipboard_text = std::string();
  base::Status clipboard_set_status = base::Ok();
  base::Result<std::vector<frontend::Screen>> screens = std::vector<frontend::Screen>{};
  // Setters only record: after WindowSetPosition(5,6) the query still answers 0,0 unless the test
  // changes this field itself.
  std::pair<std::int64_t, std::int64_t> position{0, 0};
  std::pair<std::int64_t, std::int64_t> size{0, 0};
  // Four independent answers that nothing here keeps consistent. A test that sets is_maximised
  // must also clear is_normal if the code under test looks at both.
  bool is_fullscreen = false, is_maximised = false, is_minimised = false, is_normal = true;

  void BrowserOpenURL(const std::string& url) override { Record("BrowserOpenURL(" + url + ")"); }
  base::Result<std::string> ClipboardGetText() override {
    Record("ClipboardGetText()");
    return clipboard_text;
  }
  base::Status ClipboardSetText(const std::string& text) override {
    Record("ClipboardSetText(" + text + ")");
    return clipboard_set_status;
  }
  void ExecJS(const std::string& js) override { Record("ExecJS(" + js + ")"); }
  void Hide() override { Record("Hide()"); }
  // The menu itself is not kept; only the fact of the call is recorded.
  void MenuSetApplicationMenu(const std::shared_ptr<options::Menu>&) override { Record("MenuSetApplicationMenu()"); }
  void MenuUpdateApplicationMenu() override { Record("MenuUpdateApplicationMenu()"); }
  base::Result<std::string> MessageDialog(const frontend::MessageDialogOptions&) override {
    Record("MessageDialog()");
    // The dialogs succeed at once with an empty result, and their options do not appear in the
    // recorded text.
    return std::string();
  }
  void Notify(const std::string& name, const std::vector<base::Json>& data) override {
    // The data is written as a compact JSON array, so the name "tick" with the values 1 and "a"
    // gives Notify(tick,[1,"a"]).
    Record("Notify(" + name + "," + base::Json(data).dump() + ")");
  }
  base::Result<std::string> OpenDirectoryDialog(const frontend::OpenDialogOptions&) override {
    Record("OpenDirectoryDialog()");
    return std::string();
  }
  base::Result<std::string> OpenFileDialog(const frontend::OpenDialogOptions&) override {
    Record("OpenFileDialog()");
    return std::string();
  }
  base::Result<std::vector<std::string>> OpenMultipleFilesDialog(const frontend::OpenDialogOptions&) override {
    Record("OpenMultipleFilesDialog()");
    return std::vector<std::string>{};
  }
  void Quit() override {
    Record("Quit()");
    // The hook runs before the mutex is taken below. It may therefore call operations of this
    // frontend, whose Record locks the same non-recursive mutex. An answer of true leaves quit_
    // unset and the main loop blocked; without an app or a hook the quit is accepted.
    if (app_ && app_->OnBeforeClose && app_->OnBeforeClose(ContextForHooks()))
      return;
    std::lock_guard lock(mu_);
    // Never reset, so a Quit accepted before RunMainLoop starts is not lost: the loop then returns
    // at once.
    quit_ = true;
    cv_.notify_all();
  }
  base::Status Run(const base::Context& ctx) override {
    // Recorded before the context is stored, so having seen "Run()" in the calls does not yet
    // guarantee that RunContext has a value.
    Record("Run()");
    {
      // The lock ends with this block, before the startup task is spawned, and the context is
      // already in place when the hook runs.
      std::lock_guard lock(mu_);
      run_context_ = ctx;
    }
    if (app_ && app_->OnStartup) {
      // The task owns copies of the hook and the context, so it does not depend on this object or
      // on app_ staying alive. Run returns without waiting for it, so the hook may run before,
      // during or after the start of RunMainLoop.
      auto hook = app_->OnStartup;
      base::Spawn([hook, ctx] { hook(ctx); });
    }
    return base::Ok();
  }
  void RunMainLoop() override {
    Record("RunMainLoop()");
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return quit_; });
  }
  base::Result<std::string> SaveFileDialog(const frontend::SaveDialogOptions&) override {
    Record("SaveFileDialog()");
    return std::string();
  }
  base::Result<std::vector<frontend::Screen>> ScreenGetAll() override {
    Record("ScreenGetAll()");
    return screens;
  }
  void Show() override { Record("Show()"); }
  void WindowCenter() override { Record("WindowCenter()"); }
  void WindowClose() override { Record("WindowClose()"); }
  void WindowFullscreen() override { Record("WindowFullscreen()"); }
  std::pair<std::int64_t, std::int64_t> WindowGetPosition() override {
    Record("WindowGetPosition()");
    return position;
  }
  std::pair<std::int64_t, std::int64_t> WindowGetSize() override {
    Record("WindowGetSize()");
    return size;
  }
  void WindowHide() override { Record("WindowHide()"); }
  bool WindowIsFullscreen() override {
    Record("WindowIsFullscreen()");
    return is_fullscreen;
  }
  bool WindowIsMaximised() override {
    Record("WindowIsMaximised()");
    return is_maximised;
  }
  bool WindowIsMinimised() override {
    Record("WindowIsMinimised()");
    return is_minimised;
  }
  bool WindowIsNormal() override {
    Record("WindowIsNormal()");
    return is_normal;
  }
  void WindowMaximise() override { Record("WindowMaximise()"); }
  void WindowMinimise() override { Record("WindowMinimise()"); }
  void WindowPrint() override { Record("WindowPrint()"); }
  void WindowReload() override { Record("WindowReload()"); }
  void WindowReloadApp() override { Record("WindowReloadApp()"); }
  void WindowSetAlwaysOnTop(bool on_top) override {
    // The explicit std::string makes the additions string concatenation; two character pointers
    // cannot be added.
    Record(std::string("WindowSetAlwaysOnTop(") + (on_top ? "true" : "false") + ")");
  }
  void WindowSetBackgroundColour(const options::RGBA& c) override {
    Record("WindowSetBackgroundColour(" + std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B) +
           "," + std::to_string(c.A) + ")");
  }
  void WindowSetDarkTheme() override { Record("WindowSetDarkTheme()"); }
  void WindowSetLightTheme() override { Record("WindowSetLightTheme()"); }
  void WindowSetMaxSize(std::int64_t w, std::int64_t h) override { Record(Pair("WindowSetMaxSize", w, h)); }
  void WindowSetMinSize(std::int64_t w, std::int64_t h) override { Record(Pair("WindowSetMinSize", w, h)); }
  void WindowSetPosition(std::int64_t x, std::int64_t y) override { Record(Pair("WindowSetPosition", x, y)); }
  void WindowSetSize(std::int64_t w, std::int64_t h) override { Record(Pair("WindowSetSize", w, h)); }
  void WindowSetSystemDefaultTheme() override { Record("WindowSetSystemDefaultTheme()"); }
  void WindowSetTitle(const std::string& title) override { Record("WindowSetTitle(" + title + ")"); }
  void WindowShow() override { Record("WindowShow()"); }
  void WindowToggleMaximise() override { Record("WindowToggleMaximise()"); }
  void WindowUnfullscreen() override { Record("WindowUnfullscreen()"); }
  void WindowUnmaximise() override { Record("WindowUnmaximise()"); }
  void WindowUnminimise() override { Record("WindowUnminimise()"); }

 private:
  // Puts no space after the comma, and tests compare the whole text: -5 and 10 give
  // "WindowSetPosition(-5,10)".
  static std::string Pair(const char* op, std::int64_t a, std::int64_t b) {
    return std::string(op) + "(" + std::to_string(a) + "," + std::to_string(b) + ")";
  }
  // Returns a copy, so the lock is released before the caller hands the context to a hook. A Quit
  // that comes before any Run gets a default context.
  base::Context ContextForHooks() {
    std::lock_guard lock(mu_);
    return run_context_.value_or(base::Context());
  }
  void Record(std::string text) {
    std::lock_guard lock(mu_);
    // Record is called directly by each operation, so this is the id of the thread that called the
    // operation. The list's order is the order in which threads got the mutex.
    calls_.push_back({std::move(text), std::this_thread::get_id()});
    // Wakes all waiters because those in WaitForCalls and RunMainLoop share the variable; waking
    // just one could pick the one whose condition still does not hold.
    cv_.notify_all();
  }

  // Not owned and may be null. It is read when Run and Quit are called, so it must outlive those
  // calls.
  const options::App* app_;
  // Guards calls_, run_context_ and quit_. It is never held while a hook runs.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
  std::optional<base::Context> run_context_;
  bool quit_ = false;
};

}  // namespace frelo::testing
