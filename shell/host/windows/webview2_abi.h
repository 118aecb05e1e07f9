// Our own declarations of the web view runtime's COM interfaces, as far as the host and its tests use them.
//
// The runtime is reached only through these tables: the loader library hands out an environment, the environment
// a controller, the controller the web view, and the host implements the completion and event handlers that the
// runtime calls back. A COM interface is nothing but the order of its table, so every interface below declares
// every slot of the published order up to its last one, each method with its published parameter types, whether
// the host calls it or not; a method moved or left out would make every later call land in the wrong function.
// The table test (webview2_abi_windows_test.cpp) pins each slot's index and each interface identifier to the
// published values. Never overload a method name here: compilers disagree on where overloads go in a table.
//
// The conventions every method follows: an HRESULT result; LPWSTR results are allocated by the callee with
// CoTaskMemAlloc and freed by the receiver with CoTaskMemFree; LPCWSTR arguments are valid for the call only;
// RECT, COREWEBVIEW2_COLOR and EventRegistrationToken are passed by value. The objects are single-threaded: they
// are used on the thread that created the environment, and their callbacks arrive there, through its message loop.
#pragma once

#include <windows.h>

#include <oaidl.h>
#include <objidl.h>

#include "shell/host/windows/webview2_loader_abi.h"

namespace frelo::winhost::webview2 {

// The 64-bit token an add_ method gives back and its remove_ method takes.
struct EventRegistrationToken {
  // Opaque to the receiver: keep it as given and hand it to the remove_ method that pairs with the
  // add_ method it came from.
  INT64 value;
};

// Colours are alpha first; an alpha of 0 is transparent and 255 opaque.
struct COREWEBVIEW2_COLOR {
  // The four bytes lie in memory in this order without padding. As the struct travels by value, a
  // changed order would swap channels without any error: opaque red is {255, 255, 0, 0}.
  BYTE A;
  BYTE R;
  BYTE G;
  BYTE B;
};

// The parts of a key message's LPARAM, each unpacked into a 32-bit field, 24 bytes in all. The
// receiver provides the struct and `get_PhysicalKeyStatus` fills it, so a field left out would let
// the callee write past its end.
struct COREWEBVIEW2_PHYSICAL_KEY_STATUS {
  UINT32 RepeatCount;
  UINT32 ScanCode;
  // BOOL is a 32-bit int, not the one-byte C++ bool; with bool here the fields would no longer lie
  // where the runtime writes them.
  BOOL IsExtendedKey;
  BOOL IsMenuKeyDown;
  BOOL WasKeyDown;
  BOOL IsKeyReleased;
};

// The runtime's enumerations are 32 bits wide.
enum COREWEBVIEW2_PERMISSION_STATE : INT32 {
  // Leaves the decision to the runtime, which may ask the user; the other two values settle the
  // request without a prompt.
  COREWEBVIEW2_PERMISSION_STATE_DEFAULT = 0,
  COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1,
  COREWEBVIEW2_PERMISSION_STATE_DENY = 2,
};

// The fixed underlying type lets a variable of this enum hold any 32-bit number, including a kind
// that is not listed here, so a switch over it needs a default branch.
enum COREWEBVIEW2_PERMISSION_KIND : INT32 {
  COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION = 0,
  COREWEBVIEW2_PERMISSION_KIND_MICROPHONE = 1,
  COREWEBVIEW2_PERMISSION_KIND_CAMERA = 2,
  COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION = 3,
  COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS = 4,
  COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS = 5,
  COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ = 6,
  COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS = 7,
  COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE = 8,
  COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY = 9,
  COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS = 10,
  COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES = 11,
  COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT = 12,
};

// What a failure costs depends on the value: after the browser process has exited, the web view
// and its controller are closed and must be created anew, while after a renderer's exit the web
// view object lives on and a reload can bring the page back.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : INT32 {
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  // The renderer hangs but has not ended. The event can arrive again and again while that lasts,
  // so a handler must bear repeats.
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
  COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
  COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
  COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// Chooses in `AddWebResourceRequestedFilter` which requests are reported, and comes back for a
// single request from `get_ResourceContext`. The values are plain numbers and not flags: DOCUMENT
// | STYLESHEET would be 1 | 2 = 3, which is IMAGE.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : INT32 {
  // Only of use in a filter, where it matches every kind of request.
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET = 2,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE = 3,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA = 4,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT = 5,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT = 6,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST = 7,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH = 8,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK = 9,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE = 10,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET = 11,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST = 12,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE = 13,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING = 14,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT = 15,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER = 16,
};

// Says how the rectangle of `put_Bounds` is read. At a rasterization scale of 1.5, a width of 800
// covers 800 physical pixels in the first mode and 1200 in the second.
enum COREWEBVIEW2_BOUNDS_MODE : INT32 {
  COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS = 0,
  COREWEBVIEW2_BOUNDS_MODE_USE_RASTERIZATION_SCALE = 1,
};

// WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN and WM_SYSKEYUP.
enum COREWEBVIEW2_KEY_EVENT_KIND : INT32 {
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0,
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP = 1,
  // System keys are those pressed while Alt is held, and F10; a handler that looks for KEY_DOWN
  // alone misses Alt+F4.
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP = 3,
};

// Tells the web view where the focus should land: NEXT and PREVIOUS stand for Tab and Shift+Tab,
// so the page is entered at its first or last element, while PROGRAMMATIC has no direction.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : INT32 {
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// The encoding of what `CapturePreview` writes to its stream. JPEG is lossy, so a comparison of
// exact pixels needs PNG.
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : INT32 {
  COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG = 0,
  COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG = 1,
};

// The reason that goes with an unsuccessful `get_IsSuccess`. The numbers are the runtime's own,
// neither HTTP status codes nor Win32 error codes.
enum COREWEBVIEW2_WEB_ERROR_STATUS : INT32 {
  // Zero is not a success value here; success has to be read from `get_IsSuccess`.
  COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT = 1,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED = 2,
  COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS = 3,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED = 4,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID = 5,
  COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE = 6,
  COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT = 7,
  COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE = 8,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED = 9,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET = 10,
  COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED = 11,
  COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT = 12,
  COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED = 13,
  // A cancelled navigation ends in NavigationCompleted too, so a handler that shows every
  // unsuccessful end as a load failure would also show these.
  COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
  COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED = 15,
  COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR = 16,
  COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED = 17,
  COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED = 18,
};

// Interfaces declared in full below, and the handler and receiver types that only appear as pointers in their
// slots (the host never implements or calls those).
struct ICoreWebView2;
// An incomplete type is enough to declare a slot, since only the pointer passes through it;
// calling or implementing the interface needs its full table. Declaring the names first also frees
// the order below: the controller's completion handler names `ICoreWebView2Controller` before that
// table appears.
struct ICoreWebView2AcceleratorKeyPressedEventArgs;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2Controller;
struct ICoreWebView2Controller2;
struct ICoreWebView2Controller3;
struct ICoreWebView2Controller4;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
struct ICoreWebView2Deferral;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2Environment;
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2File;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2HttpHeadersCollectionIterator;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2ObjectCollectionView;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2RasterizationScaleChangedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2Settings;
struct ICoreWebView2Settings2;
struct ICoreWebView2Settings3;
struct ICoreWebView2Settings4;
struct ICoreWebView2Settings5;
struct ICoreWebView2Settings6;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs2;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WindowCloseRequestedEventHandler;
struct ICoreWebView2ZoomFactorChangedEventHandler;

// Slots 3 to 7.
struct ICoreWebView2Environment : public IUnknown {
  // The identifier given to QueryInterface to ask an object for this table. A static constexpr
  // member takes no slot and no space in the object, so it does not shift the methods. Slots start
  // at 3 because IUnknown's QueryInterface, AddRef and Release hold 0 to 2.
  static constexpr GUID kIid = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};

  // A success result means only that the creation has begun; the controller, or the failure,
  // arrives later in the handler's `Invoke`. The thread must run its message loop in the meantime,
  // or the handler is not called.
  virtual HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND parentWindow,
                               ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // Builds the object that a resource request handler passes to `put_Response`. `headers` is a
  // single string with one header per line, and the response comes back with a reference that the
  // receiver releases.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content,
                                                              int statusCode,
                                                              LPCWSTR reasonPhrase,
                                                              LPCWSTR headers,
                                                              ICoreWebView2WebResourceResponse** response) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
  // As with every add_ method below, the runtime holds a reference to the handler until it is
  // removed, so the handler must be counted properly and cannot live on the caller's stack. A
  // handler that in turn holds the object it listens to forms a cycle, which `remove_` breaks.
  virtual HRESULT STDMETHODCALLTYPE
  add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* eventHandler,
                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

// Slots 3 to 10.
struct ICoreWebView2EnvironmentOptions : public IUnknown {
  // The roles are turned round here: the application supplies this object and the runtime calls
  // the get_ methods while it creates the environment. A string they return must therefore come
  // from CoTaskMemAlloc, because the runtime frees it.
  static constexpr GUID kIid = {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};

  // Command-line switches for the browser process, all in one string and separated by spaces.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  // Names the oldest browser version that will do, so that an older runtime is turned down when
  // the environment is created and not at some later call.
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  // An implementation must write a full 32-bit BOOL through `allow`; writing one byte would leave
  // the rest of the runtime's variable as it was.
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// Slot 3.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : public IUnknown {
  // A handler's own QueryInterface should answer to this identifier as well as to IUnknown's.
  static constexpr GUID kIid = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};

  // Look at `errorCode` before touching `result`, which is of use only on success. The pointer is
  // lent for the call: a handler that keeps the environment must AddRef it before returning.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* result) = 0;
};

// Slot 3.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : public IUnknown {
  static constexpr GUID kIid = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};

  // Ends the second of two asynchronous steps, environment first and controller second. If the
  // handler takes no reference to `result`, the controller can be destroyed after the call, and
  // the web view goes with it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Controller* result) = 0;
};

// Slots 3 to 25.
struct ICoreWebView2Controller : public IUnknown {
  static constexpr GUID kIid = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};

  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;
  // Separate from the visibility of the parent window: FALSE stops the web view from rendering,
  // while the page stays loaded.
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // The rectangle is relative to the parent's client area and holds edges, not sizes. A client
  // area of 800 by 600 with a padding of 10 on every side gives {10, 10, 790, 590}.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;
  // A factor and not a percentage: 1.25 shows the page at 125 percent.
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* eventHandler,
                                                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
  // Sets both values in one step, so the page is not laid out with the new bounds and the old zoom
  // in between.
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) = 0;
  // The parent window receiving the focus does not give it to the page; this call passes it on,
  // for instance when the parent gets WM_SETFOCUS.
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  // The way back from `MoveFocus`: raised when the user tabs out of the page and the focus should
  // go to another control of the host.
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* eventHandler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* eventHandler,
                                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* eventHandler,
                                                  EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
  // Key events are subscribed to on the controller, not on the web view, and the handler's sender
  // is the controller accordingly.
  virtual HRESULT STDMETHODCALLTYPE
  add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* eventHandler,
                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;
  // The web view shows pop-ups such as drop-down lists in windows placed by screen position.
  // Moving the parent leaves the client-relative bounds unchanged, so without this call the
  // pop-ups would appear at the old place.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Shuts the web view down at a chosen moment, without waiting for the last Release, which a
  // reference cycle through a handler could hold off. The controller object still exists
  // afterwards, but most calls on it fail.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Leads from the controller, which deals with place, focus and visibility, to the page's own
  // interface with navigation, scripts and messages. The pointer comes with a reference that the
  // receiver releases.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

// Slots 26 to 27.
struct ICoreWebView2Controller2 : public ICoreWebView2Controller {
  // The derived table continues the base table, whose last slot is 25. Get this interface through
  // QueryInterface and never by a cast: a runtime that does not know it has nothing valid in slots
  // 26 and 27, and the failed query is the only sign of that.
  static constexpr GUID kIid = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};

  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) = 0;
  // Shows wherever the page paints no background of its own, and before the first page has loaded.
  // Only alpha 0 and 255 are taken; a half-transparent value such as 128 makes the call fail.
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) = 0;
};

// Slots 28 to 35.
struct ICoreWebView2Controller3 : public ICoreWebView2Controller2 {
  static constexpr GUID kIid = {0xf9614724, 0x5d2b, 0x41dc, {0xae, 0xf7, 0x73, 0xd6, 0x2b, 0x51, 0x54, 0x3b}};

  virtual HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* scale) = 0;
  // The ratio of physical to logical pixels: a monitor at 144 dpi against the standard 96 gives
  // 1.5.
  virtual HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* value) = 0;
  // While this is TRUE the web view follows the monitor's scale and overwrites a value set through
  // `put_RasterizationScale`; a host that sets the scale itself turns it off first.
  virtual HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_RasterizationScaleChanged(ICoreWebView2RasterizationScaleChangedEventHandler* eventHandler,
                                EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_RasterizationScaleChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* boundsMode) = 0;
  // The mode also decides what a change of scale does: the physical size of the web view stays the
  // same with raw pixels and changes along with the scale in the other mode.
  virtual HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE boundsMode) = 0;
};

// Slots 36 to 37.
struct ICoreWebView2Controller4 : public ICoreWebView2Controller3 {
  static constexpr GUID kIid = {0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};

  virtual HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* value) = 0;
  // Concerns only what is dragged in from outside the web view; dragging within the page goes on
  // working.
  virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) = 0;
};

// Slots 3 to 60.
struct ICoreWebView2 : public IUnknown {
  static constexpr GUID kIid = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};

  // Hands out the live settings of this web view and not a copy. Many of them take effect at the
  // next navigation, so they belong before the first `Navigate`.
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Only starts the navigation; how it ended is told by NavigationCompleted. The address needs its
  // scheme, and one without it is refused with an error.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  // A page loaded this way has about:blank as its address, so relative links have nothing to start
  // from.
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* eventHandler,
                                                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  // The order of the table is not the order of the events: during a navigation SourceChanged (slot
  // 11) comes before ContentLoading (slot 9).
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* eventHandler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* eventHandler,
                                                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler,
                              EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  // Takes the same handler type as `add_NavigationCompleted`, and both pass the web view as
  // sender. An object registered for both could not tell a frame from the page by these, so use
  // separate handlers.
  virtual HRESULT STDMETHODCALLTYPE
  add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                               EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* eventHandler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* eventHandler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* eventHandler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
  // The script runs in each document created from then on, ahead of the page's own scripts, and
  // not in the one already loaded. To cover the first page, register it before `Navigate`.
  virtual HRESULT STDMETHODCALLTYPE
  AddScriptToExecuteOnDocumentCreated(LPCWSTR javaScript,
                                      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  // `id` is the text that the completion handler above received, not the script itself. Documents
  // that already ran the script keep its effects.
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  // Acts on the current document only, so its effects are gone after the next navigation. The
  // result comes through the message loop: blocking the thread until the handler runs would wait
  // for ever. `handler` may be null when nobody needs the result.
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript,
                                                  ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  // The stream is filled after the call has returned, so it is complete only once the handler has
  // been called with a success.
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat,
                                                   IStream* imageStream,
                                                   ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  // `webMessageAsJson` must be valid JSON, and the page receives the parsed value. The text 42
  // reaches the page as a number through this method and as a string through the next one.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;
  // Raised when the page calls window.chrome.webview.postMessage, provided that
  // `IsWebMessageEnabled` is on.
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
  // `methodName` includes the domain, as in Browser.getVersion, and the parameters are one JSON
  // object, "{}" when there are none.
  virtual HRESULT STDMETHODCALLTYPE
  CallDevToolsProtocolMethod(LPCWSTR methodName,
                             LPCWSTR parametersAsJson,
                             ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
  // The process of the browser itself, which several web views may share, and not that of the
  // page's renderer.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  // Many protocol events flow only after their domain has been switched on through
  // `CallDevToolsProtocolMethod`, for example with Network.enable.
  virtual HRESULT STDMETHODCALLTYPE
  GetDevToolsProtocolEventReceiver(LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;
  // Ends navigations and pending fetches; scripts that are already running go on.
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  // Covers window.open and links that ask for a new window. If no handler deals with the request,
  // the runtime opens a window of its own.
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* eventHandler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  // Scripts find the object under window.chrome.webview.hostObjects by the given name. VARIANT
  // here is the reason for the oaidl.h include, as IStream is for objidl.h.
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler* eventHandler,
                                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
  // The change event carries no state, so its handler reads the new one here. The runtime does not
  // resize the parent window; covering the screen is left to the host.
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* containsFullScreenElement) = 0;
  // Subscribing alone reports nothing: a request raises the event only when it matches a filter
  // added through slot 57, so both steps are needed before the navigation of interest.
  virtual HRESULT STDMETHODCALLTYPE
  add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
  // `uri` is a pattern in which * stands for any run of characters and ? for one. The const on
  // both parameters binds only the callee's copies and does not alter the method's type.
  virtual HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR const uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT const resourceContext) = 0;
  // Must repeat the same address and context as the filter to be removed; a filter added twice has
  // to be removed twice.
  virtual HRESULT STDMETHODCALLTYPE
  RemoveWebResourceRequestedFilter(LPCWSTR const uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT const resourceContext) = 0;
  // Raised when the page calls window.close. The runtime only reports it, and the window stays
  // open unless the host closes it.
  virtual HRESULT STDMETHODCALLTYPE
  add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

// Slots 3 to 20.
struct ICoreWebView2Settings : public IUnknown {
  static constexpr GUID kIid = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};

  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* isScriptEnabled) = 0;
  // Affects the page's own scripts from the next navigation on; those run through `ExecuteScript`
  // work even when this is FALSE.
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL isScriptEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* isWebMessageEnabled) = 0;
  // Governs both directions: with FALSE the page's messages do not arrive and the two
  // PostWebMessage methods fail.
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL isWebMessageEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* areDefaultScriptDialogsEnabled) = 0;
  // With FALSE, alert, confirm and prompt show no dialog of the runtime's, and ScriptDialogOpening
  // lets the host supply one.
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL areDefaultScriptDialogsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* isStatusBarEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* areDevToolsEnabled) = 0;
  // Concerns the user's ways to open the tools, by context menu or keyboard shortcut.
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) = 0;
  // Concerns the user's zooming, such as Ctrl with the mouse wheel; `put_ZoomFactor` goes on
  // working.
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) = 0;
};

// Slots 21 to 22.
struct ICoreWebView2Settings2 : public ICoreWebView2Settings {
  // `get_Settings` returns the base type, and each later version is asked for by its own
  // identifier. Ask for the version that holds the needed slot and skip just that setting when the
  // query fails, so that an older runtime still gets the rest.
  static constexpr GUID kIid = {0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};

  virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) = 0;
  // Replaces the whole string. To add a word to it, read the current value, append, put the result
  // and free the string that was read.
  virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) = 0;
};

// Slots 23 to 24.
struct ICoreWebView2Settings3 : public ICoreWebView2Settings2 {
  static constexpr GUID kIid = {0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};

  virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) = 0;
  // Covers browser shortcuts such as F5 and Ctrl+F, while editing keys such as Ctrl+C stay.
  // AcceleratorKeyPressed is raised either way.
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) = 0;
};

// Slots 25 to 28.
struct ICoreWebView2Settings4 : public ICoreWebView2Settings3 {
  static constexpr GUID kIid = {0xcb56846c, 0x4168, 0x4d53, {0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2}};

  virtual HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL* value) = 0;
  // Independent of the general autofill in slots 27 and 28: turning off one leaves the other as it
  // was.
  virtual HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) = 0;
};

// Slots 29 to 30.
struct ICoreWebView2Settings5 : public ICoreWebView2Settings4 {
  static constexpr GUID kIid = {0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};

  virtual HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL* value) = 0;
  // Pinching scales the view without touching `ZoomFactor`, so turning off the zoom control in
  // slot 18 does not stop it.
  virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) = 0;
};

// Slots 31 to 32.
struct ICoreWebView2Settings6 : public ICoreWebView2Settings5 {
  static constexpr GUID kIid = {0x11cb3acd, 0x9bc8, 0x43b8, {0x83, 0xbf, 0xf4, 0x07, 0x53, 0x71, 0x4f, 0x87}};

  virtual HRESULT STDMETHODCALLTYPE get_IsSwipeNavigationEnabled(BOOL* value) = 0;
  // Concerns the touch gesture only; `GoBack` and `GoForward` are not affected.
  virtual HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL value) = 0;
};

// Slot 3.
struct ICoreWebView2WebMessageReceivedEventHandler : public IUnknown {
  static constexpr GUID kIid = {0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};

  // Read what is needed from `args` during the call. Work on another thread should get a copy of
  // the text, since these objects belong to the web view's thread.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// Slots 3 to 5.
struct ICoreWebView2WebMessageReceivedEventArgs : public IUnknown {
  static constexpr GUID kIid = {0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};

  // The address of the document that sent the message. A handler meant for one origin must compare
  // it before acting on the message.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) = 0;
  // Works for whatever the page posted, but keeps the JSON form: the string abc arrives with its
  // quotation marks.
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) = 0;
  // Gives a posted string without the JSON quoting and fails when the page posted anything else,
  // such as an object, so the HRESULT tells the two cases apart.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) = 0;
};

// Slot 6.
struct ICoreWebView2WebMessageReceivedEventArgs2 : public ICoreWebView2WebMessageReceivedEventArgs {
  static constexpr GUID kIid = {0x06fc7ab7, 0xc90c, 0x4297, {0x93, 0x89, 0x33, 0xca, 0x01, 0xcf, 0x6d, 0x5e}};

  // Holds the objects that the page sent along with postMessageWithAdditionalObjects, such as
  // files, which JSON cannot carry.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalObjects(ICoreWebView2ObjectCollectionView** value) = 0;
};

// Slots 3 to 4.
struct ICoreWebView2ObjectCollectionView : public IUnknown {
  static constexpr GUID kIid = {0x0f36fd87, 0x4f69, 0x4415, {0x98, 0xda, 0x88, 0x8f, 0x89, 0xfb, 0x9a, 0x33}};

  virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) = 0;
  // Valid indexes run from 0 to the count less one. The element comes as plain IUnknown, so the
  // receiver queries it for the expected type, for instance `ICoreWebView2File`, and releases both
  // pointers.
  virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) = 0;
};

// Slot 3.
struct ICoreWebView2File : public IUnknown {
  static constexpr GUID kIid = {0xf2c19559, 0x6bc1, 0x4583, {0xa7, 0x57, 0x90, 0x02, 0x1b, 0xe9, 0xaf, 0xec}};

  // The file's full path on disk, which a page's script cannot read from its File object.
  virtual HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* value) = 0;
};

// Slot 3.
struct ICoreWebView2PermissionRequestedEventHandler : public IUnknown {
  static constexpr GUID kIid = {0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};

  // The answer is given through `args->put_State`, either before returning or later under a
  // deferral.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};

// Slots 3 to 8.
struct ICoreWebView2PermissionRequestedEventArgs : public IUnknown {
  static constexpr GUID kIid = {0x973ae2ef, 0xff18, 0x4894, {0x8f, 0xb2, 0x3c, 0x75, 0x8f, 0x04, 0x68, 0x10}};

  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* permissionKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) = 0;
  // A handler that does not call this leaves the state at DEFAULT, and the runtime decides.
  virtual HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) = 0;
  // Must be taken before `Invoke` returns. It keeps the request open so that `put_State` can
  // follow later, and the request waits until `Complete` is called.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

// Slot 3.
struct ICoreWebView2WebResourceRequestedEventHandler : public IUnknown {
  static constexpr GUID kIid = {0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};

  // Called for requests that match a filter. Returning without a response lets the request go on
  // as usual.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// Slots 3 to 7.
struct ICoreWebView2WebResourceRequestedEventArgs : public IUnknown {
  static constexpr GUID kIid = {0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};

  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  // With a response in place the request is answered from it and does not reach the network. The
  // object comes from the environment's `CreateWebResourceResponse`.
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  // For content that is not ready during the call: the response may be put later, and the page's
  // request hangs until the deferral is completed.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
};

// Slots 3 to 9.
struct ICoreWebView2WebResourceRequest : public IUnknown {
  static constexpr GUID kIid = {0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};

  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;
  // A request without a body, such as a GET, has no stream, so check the pointer as well as the
  // HRESULT.
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

// Slots 3 to 9.
struct ICoreWebView2WebResourceResponse : public IUnknown {
  static constexpr GUID kIid = {0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};

  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  // The data must be in the stream by the time the event, or its deferral, completes, because the
  // runtime reads it only afterwards.
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reasonPhrase) = 0;
};

// Slots 3 to 8.
struct ICoreWebView2HttpRequestHeaders : public IUnknown {
  static constexpr GUID kIid = {0xe86cac0e, 0x5523, 0x465c, {0xb5, 0x36, 0x8f, 0xb9, 0xfc, 0x8c, 0x8c, 0x60}};

  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  // For a name that occurs on several lines: the iterator yields each of them, where `GetHeader`
  // gives back a single string.
  virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) = 0;
  // Replaces a header that is already there, so setting the same name twice keeps only the second
  // value.
  virtual HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) = 0;
};

// Slots 3 to 7.
struct ICoreWebView2HttpResponseHeaders : public IUnknown {
  static constexpr GUID kIid = {0x03c5ff5a, 0x9b45, 0x4a88, {0x88, 0x1c, 0x89, 0xa9, 0xf3, 0x28, 0x61, 0x9c}};

  // Adds a line and leaves those of the same name in place, as two Set-Cookie headers need. The
  // table also differs from the request's: `Contains` is slot 4 here and slot 5 there, so one
  // cannot be used for the other.
  virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) = 0;
};

// Slots 3 to 5.
struct ICoreWebView2HttpHeadersCollectionIterator : public IUnknown {
  static constexpr GUID kIid = {0x0702fc30, 0xf43b, 0x47bb, {0xab, 0x52, 0xa4, 0x2c, 0xb5, 0x52, 0xad, 0x9f}};

  // Two strings come back, and the receiver frees both. A new iterator already stands on its first
  // header, so read before calling `MoveNext`, or the first one is skipped.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) = 0;
  // FALSE at once for an empty collection, which makes it the test to begin a loop with.
  virtual HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* hasCurrent) = 0;
  // `hasNext` tells whether the iterator stands on a header after the step; FALSE ends the loop.
  virtual HRESULT STDMETHODCALLTYPE MoveNext(BOOL* hasNext) = 0;
};

// Slot 3.
struct ICoreWebView2Deferral : public IUnknown {
  static constexpr GUID kIid = {0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};

  // Has to be reached on every path once a deferral was taken, error paths included, or the
  // request it belongs to stays open.
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// Slot 3.
struct ICoreWebView2NavigationCompletedEventHandler : public IUnknown {
  static constexpr GUID kIid = {0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};

  // Also called for navigations that failed, so a call by itself does not mean that the page is
  // there.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

// Slots 3 to 5.
struct ICoreWebView2NavigationCompletedEventArgs : public IUnknown {
  static constexpr GUID kIid = {0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};

  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus) = 0;
  // Stays the same from the start of a navigation through its redirects to its end, which lets a
  // handler tell an overtaken navigation from the current one.
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

// Slot 3.
struct ICoreWebView2ProcessFailedEventHandler : public IUnknown {
  static constexpr GUID kIid = {0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};

  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// Slot 3.
struct ICoreWebView2ProcessFailedEventArgs : public IUnknown {
  static constexpr GUID kIid = {0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};

  // The runtime writes 32 bits through the pointer, which the enum's INT32 base matches.
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) = 0;
};

// Slot 3.
struct ICoreWebView2AcceleratorKeyPressedEventHandler : public IUnknown {
  static constexpr GUID kIid = {0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};

  // The browser waits for this call to return, so long work here holds up the user's input; post
  // it to the message loop.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                           ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};

// Slots 3 to 8.
struct ICoreWebView2AcceleratorKeyPressedEventArgs : public IUnknown {
  static constexpr GUID kIid = {0x9f760f8a, 0xfb79, 0x42be, {0x99, 0x90, 0x7b, 0x56, 0x90, 0x0f, 0xa9, 0xc7}};

  virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* keyEventKind) = 0;
  // Only the key itself: whether Ctrl or Shift is down has to be asked separately, for example
  // with GetKeyState.
  virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtualKey) = 0;
  // The packed form of what `get_PhysicalKeyStatus` gives in fields. The low 16 bits are the
  // repeat count and the next 8 the scan code, so 0x001C0001 means RepeatCount 1 and ScanCode 28.
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* physicalKeyStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  // TRUE keeps the key from the web view and the page; without it the key is processed as usual.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// Slot 3.
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler : public IUnknown {
  static constexpr GUID kIid = {0xe45d98b1, 0xafef, 0x45be, {0x8b, 0xaf, 0x6c, 0x77, 0x28, 0x86, 0x7f, 0x73}};

  // `args` carries no data, hence the plain IUnknown; the new state is read from `sender`.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

// Slot 3.
struct ICoreWebView2ExecuteScriptCompletedHandler : public IUnknown {
  static constexpr GUID kIid = {0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};

  // `result` is JSON: a script that yields the string abc gives it with quotation marks. The text
  // null can mean undefined as well as an exception in the script.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};

// Slot 3.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : public IUnknown {
  static constexpr GUID kIid = {0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};

  // Same signature as the handler above but another meaning: `result` is the id for
  // `RemoveScriptToExecuteOnDocumentCreated`. Copy it, as the string is gone after the call.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};

}  // namespace frelo::winhost::webview2
