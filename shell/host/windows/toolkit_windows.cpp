/*
 * Creates and drives Win32 windows for the toolkit's controls. The window classes share one window
 * procedure, which finds the Controller for a handle in a locked registry, lets its WndProc answer
 * the message, and then fires an event slot, passes the message to a child or runs queued
 * functions. Create has to come first, on the thread that will run the message loop; other threads
 * reach a window through Invoke and InvokeSync. Sizes and limits are logical pixels, converted at
 * the window's DPI on the way to the system, while positions stay in physical pixels. Locks are
 * released before calls that send window messages, since handling those may need the same locks.
 */
#include "shell/host/windows/toolkit_windows.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shellscalingapi.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "base/log.h"
#include "base/win32.h"

namespace frelo::winhost::toolkit {

namespace {

struct ProcessState {
  HINSTANCE instance = nullptr;
  HFONT font = nullptr;
  UINT invoke_message = 0;
};

// The function-local static is built once, by whichever thread asks first, and others wait for it.
// Failing to get the module handle or the message id ends the process, so later users need not
// check them.
const ProcessState& TheProcess() {
  static const ProcessState process = [] {
    ProcessState p;
    p.instance = GetModuleHandleW(nullptr);
    if (p.instance == nullptr)
      Stop("Error occurred in App.Init");
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES |
                                                                    ICC_BAR_CLASSES | ICC_TAB_CLASSES |
                                                                    ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    // 8 points at the screen's DPI, as dialogs size their font.
    HDC screen = GetDC(nullptr);
    // A negative height asks for the character height without the line's internal leading. At 96
    // DPI, 8 * 96 / 72 is 10.67, which MulDiv rounds to 11, so the height is -11.
    int height = -MulDiv(8, screen ? GetDeviceCaps(screen, LOGPIXELSY) : kBaseDpi, 72);
    if (screen)
      ReleaseDC(nullptr, screen);
    p.font = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Shell Dlg 2");
    // Routing compares incoming messages with this id and Invoke posts it, so both must use this
    // one value.
    p.invoke_message = RegisterWindowMessageW(kInvokeMessageName);
    if (p.invoke_message == 0)
      Stop(base::win32::ErrorText(GetLastError()));
    return p;
  }();
  return process;
}

// The handle map and the registered class list. The window procedure looks a control up under the lock and calls
// it after letting go, so a handler may create or close windows.
struct Registry {
  base::Mutex mu;
  // The pointers are not owned: a controller must be unregistered before it is destroyed, or the
  // window procedure would call through a dangling pointer.
  std::unordered_map<HWND, Controller*> handlers GUARDED_BY(mu);
  // std::less<> lets a std::wstring_view be looked up without building a string.
  std::set<std::wstring, std::less<>> classes GUARDED_BY(mu);
};

Registry& TheRegistry() {
  // Left allocated on purpose of lifetime: a window procedure that runs while static objects are
  // being destroyed still finds a live registry.
  static Registry* registry = new Registry;
  return *registry;
}

LRESULT CALLBACK SharedWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The kind of data follows the message; one that carries none, such as WM_SETFOCUS or
// WM_MOUSELEAVE, keeps std::monostate, so a handler must know its slot before it reads Data.
Event MakeEvent(Controller* sender, UINT message, WPARAM wparam, LPARAM lparam) {
  Event event{sender, std::monostate()};
  switch (message) {
    case WM_SIZE:
      event.Data = MakeSizeEventData(wparam, lparam);
      break;
    case WM_KEYUP:
      event.Data = KeyUpEventData{static_cast<std::uint32_t>(wparam), static_cast<std::uint32_t>(lparam)};
      break;
    case WM_DROPFILES: {
      DropFilesEventData data;
      auto drop = reinterpret_cast<HDROP>(wparam);
      UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        // The length query leaves out the terminating null, hence the extra character; the second
        // call returns the length copied, again without it, and resize trims the null off. A name
        // of 8 characters gets a buffer of 9 and ends up as 8.
        std::wstring name(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
        data.Files.push_back(base::win32::Narrow(name));
      }
      event.Data = std::move(data);
      break;
    }
    // WM_MOUSEHOVER lies outside the range of move and button messages but packs its coordinates
    // the same way.
    default:
      if (message >= WM_MOUSEFIRST && message <= WM_MBUTTONUP)
        event.Data = MakeMouseEventData(wparam, lparam);
      else if (message == WM_MOUSEHOVER)
        event.Data = MakeMouseEventData(wparam, lparam);
      break;
  }
  return event;
}

LRESULT CALLBACK SharedWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // A window has no controller until CreateWindowExW has returned and Create has registered it,
  // nor after Close has unregistered it. Messages sent in those spans, WM_CREATE and WM_DESTROY
  // among them, get the default handling.
  Controller* control = GetMsgHandler(window);
  if (control == nullptr)
    return DefWindowProcW(window, message, wparam, lparam);
  // The answer is settled before any handler runs, so a handler cannot change it. control is used
  // again afterwards, so WndProc may close the window but must not delete the controller.
  LRESULT result = control->WndProc(message, wparam, lparam);
  Route route = RouteMessage(message, lparam, InvokeMessage());
  switch (route.kind) {
    case Route::Kind::kNothing:
    case Route::Kind::kContextMenu:  // no control of this toolkit has a context menu
      break;
    case Route::Kind::kSlot:
      control->Slot(route.slot).Fire(MakeEvent(control, message, wparam, lparam));
      // The dropped files were copied into the event; the system's record of them is released here.
      if (message == WM_DROPFILES)
        DragFinish(reinterpret_cast<HDROP>(wparam));
      break;
    case Route::Kind::kChild: {
      // WM_NOTIFY points to a header that names the sender, while WM_COMMAND carries the sender's
      // handle itself. The child sees the message too, but its answer is dropped; the check
      // against control keeps one WndProc from running twice.
      HWND from = message == WM_NOTIFY ? reinterpret_cast<NMHDR*>(lparam)->hwndFrom : reinterpret_cast<HWND>(lparam);
      if (Controller* child = GetMsgHandler(from); child != nullptr && child != control)
        child->WndProc(message, wparam, lparam);
      break;
    }
    case Route::Kind::kInvoke:
      control->InvokeCallbacks();
      break;
  }
  return result;
}

// Looks a function up at run time, so the program still starts on a Windows version that lacks it;
// the caller must handle null. A library loaded here is not freed, which keeps the returned
// pointer valid.
template <typename Function>
Function SystemFunction(const wchar_t* library, const char* name) {
  HMODULE module = GetModuleHandleW(library);
  if (module == nullptr)
    module = LoadLibraryW(library);
  if (module == nullptr)
    return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The work area leaves out the task bar and is in screen coordinates, so its corner need not be 0,
// 0. If the query fails, the zeroed record gives an empty rectangle.
RECT WorkAreaOf(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcWork;
}

}  // namespace

void Init() {
  TheProcess();
}

HINSTANCE Instance() {
  return TheProcess().instance;
}

HFONT DefaultFont() {
  return TheProcess().font;
}

UINT InvokeMessage() {
  return TheProcess().invoke_message;
}

void Stop(std::string_view text) {
  base::log::Fatal().Msg(text);
  // The fatal log ends the process; this is for the compiler's sake.
  ExitProcess(1);
}

void RegClassOnlyOnce(std::wstring_view class_name) {
  Registry& registry = TheRegistry();
  // Held from the lookup to the insert: two threads creating the same kind of control would
  // otherwise both register the class, and the second registration would fail and end the process.
  base::MutexLock lock(registry.mu);
  if (registry.classes.contains(class_name))
    return;
  std::wstring name(class_name);
  HINSTANCE instance = Instance();
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(WNDCLASSEXW);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = SharedWindowProc;
  window_class.hInstance = instance;
  // Looked up in the program's own resources. If there is no such icon the handle is null and the
  // system shows its default one.
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(32512));
  window_class.hIconSm = window_class.hIcon;
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // A system colour given in place of a brush must be raised by one, so that colour 0 is not taken
  // for a null brush.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = name.c_str();
  if (RegisterClassExW(&window_class) == 0)
    Stop(base::win32::ErrorText(GetLastError()));
  registry.classes.insert(std::move(name));
}

// Failure ends the process, so the caller gets a valid handle. CW_USEDEFAULT picks a place and
// size only for overlapped windows; a child or popup starts at zero size and needs SetSize.
HWND CreateWindow(std::wstring_view class_name, Controller* parent, DWORD ex_style, DWORD style) {
  std::wstring name(class_name);
  HWND parent_window = parent ? parent->Handle() : nullptr;
  HWND window = CreateWindowExW(ex_style, name.c_str(), nullptr, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, parent_window, nullptr, Instance(), nullptr);
  if (window == nullptr) {
    Stop(fmt::format("Error occurred in CreateWindow({}, {}, {}, {})", base::win32::Narrow(name),
                     static_cast<void*>(parent_window), ex_style, style));
  }
  return window;
}

void SetStyle(HWND window, bool on, DWORD bits) {
  auto style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
  // Zero is also what GetWindowLongW returns on failure; writing bits on top of it would wipe the
  // real style.
  if (style == 0)
    return;
  SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(StyleWithBits(style, on, bits)));
}

void RegMsgHandler(Controller* controller) {
  Registry& registry = TheRegistry();
  base::MutexLock lock(registry.mu);
  // Handle() must already be set. Assignment replaces an old entry, which matters because the
  // system reuses window handles.
  registry.handlers[controller->Handle()] = controller;
}

void UnRegMsgHandler(HWND window) {
  Registry& registry = TheRegistry();
  base::MutexLock lock(registry.mu);
  registry.handlers.erase(window);
}

Controller* GetMsgHandler(HWND window) {
  Registry& registry = TheRegistry();
  base::MutexLock lock(registry.mu);
  auto found = registry.handlers.find(window);
  return found == registry.handlers.end() ? nullptr : found->second;
}

// Runs on the thread that created the windows, since GetMessageW reads only the calling thread's
// messages, and returns the code given to PostQuitMessage.
int RunMainLoop() {
  Init();
  auto* message = static_cast<MSG*>(GlobalAlloc(0, sizeof(MSG)));
  if (message == nullptr)
    Stop("GlobalAlloc failed");
  while (GetMessageW(message, nullptr, 0, 0) != 0) {
    bool taken = false;
    if (IsPreTranslated(message->message)) {
      // The control under the message is asked first, then its parents upwards; the first to
      // return true keeps the message from being translated and dispatched. A window without a
      // controller skips the walk.
      for (Controller* control = GetMsgHandler(message->hwnd); control != nullptr && !taken;
           control = control->Parent()) {
        taken = control->PreTranslateMessage(message);
      }
    }
    if (!taken) {
      TranslateMessage(message);
      DispatchMessageW(message);
    }
  }
  // Read before the memory is freed; for WM_QUIT, wParam holds the exit code.
  auto code = static_cast<int>(message->wParam);
  if (GlobalFree(message) != nullptr)
    Stop("GlobalFree failed");
  return code;
}

// The quit message goes to the calling thread's queue, so this ends the loop only when called on
// the loop's thread.
void Exit() {
  PostQuitMessage(0);
}

// Unlike the startup failures, a missing icon is reported to the caller. LoadIconW hands out a
// shared icon, which must not be destroyed.
base::Result<HICON> NewIconFromResource(HINSTANCE instance, WORD id) {
  HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(id));
  if (icon == nullptr)
    return base::Fail(fmt::format("Cannot load icon from resource with id {}", id));
  return icon;
}

// The order matters: the class must exist before the window, and registration reads the handle
// stored here.
void ControlBase::Create(std::wstring_view class_name, DWORD ex_style, DWORD style) {
  RegClassOnlyOnce(class_name);
  hwnd_ = CreateWindow(class_name, parent_, ex_style, style);
  RegMsgHandler(this);
}

LRESULT ControlBase::WndProc(UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

bool ControlBase::PreTranslateMessage(MSG*) {
  return false;
}

// One call drains the functions queued so far, so a later invoke message may find the queue empty,
// which does no harm.
void ControlBase::InvokeCallbacks() {
  if (InvokeRequired())
    Stop("InvokeCallbacks must always be called on the window thread");
  queue_.RunAll();
}

// False without a window: Invoke then runs the function at once on the calling thread.
bool ControlBase::InvokeRequired() const {
  return hwnd_ != nullptr && GetWindowThreadProcessId(hwnd_, nullptr) != GetCurrentThreadId();
}

// On the window's own thread the function runs before this returns, ahead of functions other
// threads have already queued.
void ControlBase::Invoke(std::function<void()> function) {
  if (!InvokeRequired()) {
    function();
    return;
  }
  // Queued before the message is posted; the other way round, the window could handle the message
  // first and leave the function waiting for the next one.
  queue_.Append(std::move(function));
  PostMessageW(hwnd_, InvokeMessage(), 0, 0);
}

// The window's thread must be handling messages, and the caller must not hold a lock that thread
// needs, or this waits for ever. Capturing by reference works because the caller stays here until
// the function has finished.
void ControlBase::InvokeSync(const std::function<void()>& function) {
  if (!InvokeRequired()) {
    function();
    return;
  }
  std::mutex mu;
  std::condition_variable done_cv;
  bool done = false;
  Invoke([&] {
    function();
    std::lock_guard lock(mu);
    done = true;
    // Notified under the lock, so the waiter cannot return and destroy done_cv while notify_one is
    // still using it.
    done_cv.notify_one();
  });
  std::unique_lock lock(mu);
  // The predicate covers a function that finished before the wait began, as well as spurious
  // wakeups.
  done_cv.wait(lock, [&] { return done; });
}

// Asks for the window's DPI, then its monitor's, then the screen's, depending on which functions
// the system has. {0, 0} means the monitor query failed, and the conversions then leave sizes as
// they are.
std::pair<int, int> ControlBase::GetWindowDPI() const {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
  static const auto get_dpi_for_window = SystemFunction<GetDpiForWindowFunction>(L"user32.dll", "GetDpiForWindow");
  static const auto get_dpi_for_monitor = SystemFunction<GetDpiForMonitorFunction>(L"shcore.dll", "GetDpiForMonitor");
  if (get_dpi_for_window != nullptr) {
    int dpi = static_cast<int>(get_dpi_for_window(hwnd_));
    return {dpi, dpi};
  }
  if (get_dpi_for_monitor != nullptr) {
    HMONITOR monitor = MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST);
    if (monitor == nullptr)
      return {0, 0};
    UINT x = 0;
    UINT y = 0;
    if (FAILED(get_dpi_for_monitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)))
      return {0, 0};
    return {static_cast<int>(x), static_cast<int>(y)};
  }
  HDC screen = GetDC(nullptr);
  std::pair<int, int> dpi{GetDeviceCaps(screen, LOGPIXELSX), GetDeviceCaps(screen, LOGPIXELSY)};
  ReleaseDC(nullptr, screen);
  return dpi;
}

void ControlBase::SetSize(int width, int height) {
  // Clamped while still logical, then converted: with a minimum width of 500, a request for 400 x
  // 650 at 144 DPI becomes 500 x 650 and then 750 x 975 pixels.
  Dimensions size = Limits().Clamp(width, height);
  auto [dpi_x, dpi_y] = GetWindowDPI();
  auto [x, y] = Pos();
  MoveWindow(hwnd_, x, y, static_cast<int>(ToPhysical(size.first, dpi_x)),
             static_cast<int>(ToPhysical(size.second, dpi_y)), TRUE);
}

void ControlBase::SetMinSize(std::int64_t width, std::int64_t height) {
  {
    // The lock ends with this block because ApplyLimits reads the limits under mu_ again, and so
    // does a form when resizing sends it WM_GETMINMAXINFO.
    base::MutexLock lock(mu_);
    limits_.SetMinimum(width, height);
  }
  ApplyLimits();
}

void ControlBase::SetMaxSize(std::int64_t width, std::int64_t height) {
  {
    base::MutexLock lock(mu_);
    limits_.SetMaximum(width, height);
  }
  ApplyLimits();
}

SizeLimits ControlBase::Limits() const {
  base::MutexLock lock(mu_);
  return limits_;
}

void ControlBase::ApplyLimits() {
  auto [width, height] = Size();
  Dimensions clamped = Limits().Clamp(width, height);
  // Besides saving a move, this keeps the size from drifting: 812 pixels at 120 DPI read back as
  // 649, and converting that again would give 811.
  if (clamped == Dimensions{width, height})
    return;
  auto [dpi_x, dpi_y] = GetWindowDPI();
  auto [x, y] = Pos();
  MoveWindow(hwnd_, x, y, static_cast<int>(ToPhysical(clamped.first, dpi_x)),
             static_cast<int>(ToPhysical(clamped.second, dpi_y)), TRUE);
}

// Measures the whole window with its frame. Truncation can make the result one less than the size
// that was set.
std::pair<int, int> ControlBase::Size() const {
  RECT rect{};
  GetWindowRect(hwnd_, &rect);
  auto [dpi_x, dpi_y] = GetWindowDPI();
  return {static_cast<int>(ToLogical(rect.right - rect.left, dpi_x)),
          static_cast<int>(ToLogical(rect.bottom - rect.top, dpi_y))};
}

std::pair<int, int> ControlBase::Pos() const {
  RECT rect{};
  GetWindowRect(hwnd_, &rect);
  POINT corner{rect.left, rect.top};
  // MoveWindow wants a child's position relative to its parent's client area, and SetSize and
  // ApplyLimits pass this result straight to it. A form is a top-level window and keeps screen
  // coordinates even with a parent.
  if (!isForm_ && parent_ != nullptr)
    ScreenToClient(parent_->Handle(), &corner);
  return {corner.x, corner.y};
}

// x and y count from the corner of the work area, whereas Pos gives a form's screen position: with
// a task bar of 40 pixels at the top, SetPos(0, 0) puts a form at 0, 40.
void ControlBase::SetPos(int x, int y) {
  RECT work = WorkAreaOf(hwnd_);
  SetWindowPos(hwnd_, nullptr, x + work.left, y + work.top, 0, 0, SWP_NOSIZE);
}

void ControlBase::Center() {
  RECT work = WorkAreaOf(hwnd_);
  RECT rect{};
  // A popup is measured by its client area, other windows with their frame.
  if (GetWindowLongW(hwnd_, GWL_STYLE) & WS_POPUP)
    GetClientRect(hwnd_, &rect);
  else
    GetWindowRect(hwnd_, &rect);
  Dimensions corner = CenteredPosition(Rect{work.left, work.top, work.right, work.bottom}, rect.right - rect.left,
                                       rect.bottom - rect.top);
  SetWindowPos(hwnd_, nullptr, static_cast<int>(corner.first), static_cast<int>(corner.second), 0, 0, SWP_NOSIZE);
}

void ControlBase::Restore() {
  SendMessageW(hwnd_, WM_SYSCOMMAND, SC_RESTORE, 0);
  ShowWindow(hwnd_, SW_SHOW);
}

void ControlBase::Maximise() {
  ShowWindow(hwnd_, SW_MAXIMIZE);
}

void ControlBase::Minimise() {
  ShowWindow(hwnd_, SW_MINIMIZE);
}

void ControlBase::Show() {
  // Passing through the topmost band lifts the window above the others even if the system refuses
  // the foreground request. It ends outside that band, so SetAlwaysOnTop(true) must come after
  // Show to last.
  SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
  SetWindowPos(hwnd_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
  SetForegroundWindow(hwnd_);
}

void ControlBase::Hide() {
  ShowWindow(hwnd_, SW_HIDE);
}

void ControlBase::Close() {
  // Unregistered first, so messages sent during destruction no longer reach the controller.
  // Form::WndProc thus does not see WM_DESTROY here and posts no quit message; Exit ends the loop.
  // DestroyWindow works only on the thread that created the window.
  UnRegMsgHandler(hwnd_);
  DestroyWindow(hwnd_);
}

void ControlBase::SetAlwaysOnTop(bool on) {
  SetWindowPos(hwnd_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
}

void ControlBase::SetFocus() {
  ::SetFocus(hwnd_);
}

bool ControlBase::Visible() const {
  return IsWindowVisible(hwnd_) != FALSE;
}

// 0 sets the small icon and 1 the big one. The window keeps using the handle, so the icon must
// outlive that use.
void ControlBase::SetIcon(int type, HICON icon) {
  if (type < 0 || type > 1)
    Stop("IconType is invalid");
  SendMessageW(hwnd_, WM_SETICON, static_cast<WPARAM>(type), reinterpret_cast<LPARAM>(icon));
}

void ControlBase::DisableIcon() {
  if (GetWindowLongW(hwnd_, GWL_STYLE) & WS_POPUP)
    return;
  auto ex_style = static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_EXSTYLE));
  SetWindowLongW(hwnd_, GWL_EXSTYLE, static_cast<LONG>(ex_style | WS_EX_DLGMODALFRAME));
  // The system caches the frame, and SWP_FRAMECHANGED makes it work the frame out again from the
  // new style.
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

void ControlBase::SetTranslucentBackground() {
  // Undocumented and not in the SDK's headers: the records are the system's own layout.
  struct AccentPolicy {
    int AccentState;
    int AccentFlags;
    int GradientColor;
    int AnimationId;
  };
  struct CompositionAttributeData {
    int Attribute;
    void* Data;
    SIZE_T SizeOfData;
  };
  static_assert(sizeof(AccentPolicy) == 16);
  using SetWindowCompositionAttributeFunction = BOOL(WINAPI*)(HWND, CompositionAttributeData*);
  static const auto set_attribute =
      SystemFunction<SetWindowCompositionAttributeFunction>(L"user32.dll", "SetWindowCompositionAttribute");
  // Where the system does not export the function, the background stays as it is.
  if (set_attribute == nullptr)
    return;
  AccentPolicy accent{3, 0, 0, 0};
  CompositionAttributeData data{19, &accent, sizeof(accent)};
  set_attribute(hwnd_, &data);
}

// The font is not copied by the window, so the caller must keep it alive while the control uses
// it.
void ControlBase::SetFont(HFONT font) {
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  font_ = font;
}

// The system has already filled info with its defaults, and an axis without a limit keeps them: a
// minimum width of 300 at 144 DPI writes 450 to x and leaves y alone. False tells the caller to
// use the default procedure.
bool ControlBase::ApplyMinMaxInfo(MINMAXINFO* info) const {
  auto [dpi_x, dpi_y] = GetWindowDPI();
  MinMaxAnswer answer = AnswerMinMaxInfo(Limits(), dpi_x, dpi_y);
  if (answer.minTrackX)
    info->ptMinTrackSize.x = static_cast<LONG>(*answer.minTrackX);
  if (answer.minTrackY)
    info->ptMinTrackSize.y = static_cast<LONG>(*answer.minTrackY);
  if (answer.maxTrackX)
    info->ptMaxTrackSize.x = static_cast<LONG>(*answer.maxTrackX);
  if (answer.maxTrackY)
    info->ptMaxTrackSize.y = static_cast<LONG>(*answer.maxTrackY);
  return answer.answered;
}

LRESULT Form::WndProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    // Passing this on to DefWindowProcW would destroy the window.
    case WM_CLOSE:
      // The form stays; its onClose handler, fired after this answer, decides.
      return 0;
    case WM_GETMINMAXINFO:
      if (ApplyMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lparam)))
        return 0;
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

void Form::Fullscreen() {
  MONITORINFO monitor{};
  DWORD style = 0;
  DWORD ex_style = 0;
  {
    base::MutexLock lock(fullscreenMu_);
    // A second call must stop here, or it would save the fullscreen style over the one to go back
    // to.
    if (isFullscreen_)
      return;
    style = static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE));
    ex_style = static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_EXSTYLE));
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor))
      return;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!GetWindowPlacement(hwnd_, &placement))
      return;
    // Saved only after both queries have succeeded, so a failure leaves the form and its state
    // untouched. The flag is set before the window changes, so handlers run by the change already
    // see IsFullscreen as true.
    style_ = style;
    exStyle_ = ex_style;
    previousWindowPlacement_ = placement;
    isFullscreen_ = true;
  }
  // The lock is not held here: these calls send messages to the window's thread.
  SetWindowLongW(hwnd_, GWL_STYLE, static_cast<LONG>(FullscreenStyle(style)));
  SetWindowLongW(hwnd_, GWL_EXSTYLE, static_cast<LONG>(FullscreenExStyle(ex_style)));
  // The monitor's full rectangle, which unlike the work area includes the task bar.
  const RECT& area = monitor.rcMonitor;
  SetWindowPos(hwnd_, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
}

// Does nothing unless Fullscreen succeeded before. A form saved while maximised with style
// 0x17CF0000 first gets 0x16CF0000, and restoring the placement sets the 0x01000000 bit again.
void Form::UnFullscreen() {
  DWORD style = 0;
  DWORD ex_style = 0;
  WINDOWPLACEMENT placement{};
  {
    base::MutexLock lock(fullscreenMu_);
    if (!isFullscreen_)
      return;
    style = style_;
    ex_style = exStyle_;
    placement = previousWindowPlacement_;
    isFullscreen_ = false;
  }
  // A window that was maximised still has WS_MAXIMIZE in its saved style, and the system does not maximise again a
  // window whose style says it is maximised: it would keep the monitor's rectangle. So the placement is put back
  // on the style without that bit, and maximising sets it again.
  if (placement.showCmd == SW_SHOWMAXIMIZED)
    SetWindowLongW(hwnd_, GWL_STYLE, static_cast<LONG>(style & ~static_cast<DWORD>(WS_MAXIMIZE)));
  else
    SetWindowLongW(hwnd_, GWL_STYLE, static_cast<LONG>(style));
  SetWindowLongW(hwnd_, GWL_EXSTYLE, static_cast<LONG>(ex_style));
  // Brings back the normal rectangle and the show state together, so it must follow the styles
  // they apply to.
  SetWindowPlacement(hwnd_, &placement);
  // Moves nothing; it only makes the system rebuild the frame from the restored styles.
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
}

bool Form::IsFullscreen() const {
  base::MutexLock lock(fullscreenMu_);
  return isFullscreen_;
}

}  // namespace frelo::winhost::toolkit
