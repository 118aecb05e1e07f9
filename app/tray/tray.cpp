/*
 * Connects the icon's events to the shell's runtime callbacks. Run stores the context and starts
 * the facility, whose ready callback leads to onReady, where the icon and menu are set up. Clicks,
 * the session's end and direct calls all meet in Show, Hide and Quit, which load the stored
 * context and return while it is null.
 */
#include "app/tray/tray.h"

#include <utility>

namespace velmo::tray {
namespace {

void Call(const std::function<void(const base::Context&)>& fn, const base::Context& ctx) {
  if (fn)
    fn(ctx);
}

}  // namespace

Manager::Manager(std::string appName, Runtime runtime)
    : Manager(appName, std::move(runtime), NewPlatformFacility(appName)) {}

Manager::Manager(std::string appName, Runtime runtime, std::unique_ptr<Facility> facility)
    : appName_(std::move(appName)), runtime_(std::move(runtime)), facility_(std::move(facility)) {}

void Manager::Run(const base::Context& ctx) {
  if (started_.exchange(true))
    return;
  // Stored before the facility starts, since its callbacks may run on another task at once and
  // would otherwise find no context.
  ctx_.store(std::make_shared<const base::Context>(ctx));
  facility_->Run([this] { onReady(); }, [this] { onExit(); });
}

void Manager::onReady() {
  facility_->SetIcon(EmbeddedIcon());
  facility_->SetTooltip(appName_);
  facility_->SetDoubleClickAction([this] { Show(); });
  mShow_ = facility_->AddMenuItem("Show", "Show application window", [this] { Show(); });
  facility_->AddSeparator();
  mQuit_ = facility_->AddMenuItem("Exit", "Exit application", [this] { Quit(); });
}

void Manager::onExit() {
  Quit();
}

void Manager::Show() {
  // The local shared pointer keeps the context alive across both calls.
  auto ctx = context();
  if (!ctx)
    return;
  Call(runtime_.WindowUnminimise, *ctx);
  Call(runtime_.WindowShow, *ctx);
}

void Manager::Hide() {
  if (auto ctx = context())
    Call(runtime_.WindowHide, *ctx);
}

void Manager::Toggle() {
  Show();
}

void Manager::Quit() {
  if (auto ctx = context())
    Call(runtime_.Quit, *ctx);
}

bool Manager::HostAvailable() {
  return facility_->HostAvailable();
}

}  // namespace velmo::tray
