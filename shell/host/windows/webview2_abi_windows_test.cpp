// The declared interfaces against the published tables: each interface identifier as the published text writes it,
// checked when this file compiles, and each method's slot, found by calling the method on an object whose table
// entry N records N. The second reaches the table the way the web view's caller does, so a declaration moved, left
// out or added anywhere before a method fails here.
#include "shell/host/windows/webview2_abi.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <utility>

namespace frelo::winhost::webview2 {
namespace {

// Returns 16, one above the largest digit value, for a character that is no hex digit, so the
// caller can tell good from bad with one comparison. It is constexpr because the identifier checks
// run entirely during compilation.
constexpr unsigned HexDigit(char c) {
  // Both letter cases give the same value, so the case in which an identifier is written does not
  // matter: 'b' and 'B' each give 1 + 10 = 11.
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : 16;
}

// The value of `count` hex digits of `text` from `at`, skipping the dashes; a text that is no identifier does not
// compile.
constexpr unsigned long long HexValue(std::string_view text, size_t& at, int count) {
  // The accumulator has at least 64 bits, enough for sixteen hex digits. The longest group read
  // here has eight, so nothing is shifted out.
  unsigned long long value = 0;
  // The position belongs to the caller and moves on with each digit, so successive calls continue
  // through the text. For "b96d755e-0319-..." a first call with count 8 starts at 0 and leaves the
  // position at 8, on the dash; the next call, with count 4, steps to 9, reads "0319" and leaves
  // it at 13.
  for (int i = 0; i < count; ++i, ++at) {
    // The dash is skipped before a digit, not after one, so reading the last digit of a
    // 36-character text leaves the position at 36 without looking at a character there. The
    // checked access of at() matters too: running off the end throws, which a constant expression
    // may not do, so the build stops.
    if (text.at(at) == '-')
      ++at;
    unsigned digit = HexDigit(text.at(at));
    // A throw that is reached during constant evaluation makes the expression non-constant, so the
    // static_assert that asked for it is rejected by the compiler. No exception is ever raised at
    // run time by these checks.
    if (digit > 15)
      throw "not a hex digit";
    // The most significant digit comes first, as in the text: "b9" gives 11, then 11 * 16 + 9 =
    // 185, which is 0xb9.
    value = value * 16 + digit;
  }
  return value;
}

// Compares the fields in the order the text writes them, with one position carried through all the
// reads. The first three groups are compared as integers and the last two as single bytes, so the
// byte order in which the integers lie in memory plays no part.
constexpr bool SameAs(const GUID& declared, std::string_view published) {
  // An identifier has 32 digits and 4 dashes. The reads below consume only 32 digits, so without
  // this test extra characters after a correct identifier would go unnoticed.
  if (published.size() != 36)
    return false;
  size_t at = 0;
  // The order of these operands must stay as it is: each call moves the position that the next one
  // starts from, and || evaluates from left to right. After a mismatch the remaining groups are
  // not read, which does no harm because the answer is already false. When all three match, the
  // position is 18, on the third dash.
  if (declared.Data1 != HexValue(published, at, 8) || declared.Data2 != HexValue(published, at, 4) ||
      declared.Data3 != HexValue(published, at, 4))
    return false;
  // The eight bytes cover the last two groups of the text, two digits each. The dash at 18 is
  // skipped on the way to the first byte and the dash at 23 on the way to the third; the eighth
  // byte ends at 36.
  for (unsigned char byte : declared.Data4) {
    if (byte != HexValue(published, at, 2))
      return false;
  }
  return true;
}

// The interface name becomes the assertion's message, so a failed build names the interface whose
// identifier differs. The macro needs kIid to be usable in a constant expression; an identifier
// that is defined only in a source file could not be checked this way.
#define PIN_IID(Interface, published) static_assert(SameAs(Interface::kIid, published), #Interface)
// For this row Data1 must be 0xb96d755e, Data2 0x0319, Data3 0x4e92, and Data4 the bytes a2 96 23
// 43 6f 46 a1 fc. An interface is checked here only if it has a row, so a new declaration needs a
// new one.
PIN_IID(ICoreWebView2Environment, "b96d755e-0319-4e92-a296-23436f46a1fc");
PIN_IID(ICoreWebView2EnvironmentOptions, "2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5");
// Handler interfaces are implemented by the application and called by the web view. Their
// identifiers are therefore what the application's own QueryInterface compares against, and a
// wrong one would make it refuse the interface it implements.
PIN_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d");
PIN_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, "6c4819f3-c9b7-4260-8127-c9f5bde7f68c");
PIN_IID(ICoreWebView2Controller, "4d00c0d1-9434-4eb6-8078-8697a560334f");
// A numbered successor has an identifier of its own although its slots carry on from its
// predecessor's. Asking QueryInterface with the predecessor's identifier could yield an object
// whose table is not guaranteed to reach slot 26, where this interface's own methods begin.
PIN_IID(ICoreWebView2Controller2, "c979903e-d4ca-4228-92eb-47ee3fa96eab");
PIN_IID(ICoreWebView2Controller3, "f9614724-5d2b-41dc-aef7-73d62b51543b");
PIN_IID(ICoreWebView2Controller4, "97d418d5-a426-4e49-a151-e1a10f327d9e");
PIN_IID(ICoreWebView2, "76eceacb-0462-4d94-ac83-423a6793775e");
PIN_IID(ICoreWebView2Settings, "e562e4f0-d7fa-43ac-8d71-c05150499f00");
PIN_IID(ICoreWebView2Settings2, "ee9a0f68-f46c-4e32-ac23-ef8cac224d2a");
PIN_IID(ICoreWebView2Settings3, "fdb5ab74-af33-4854-84f0-0a631deb5eba");
PIN_IID(ICoreWebView2Settings4, "cb56846c-4168-4d53-b04f-03b6d6796ff2");
PIN_IID(ICoreWebView2Settings5, "183e7052-1d03-43a0-ab99-98e043b66b39");
PIN_IID(ICoreWebView2Settings6, "11cb3acd-9bc8-43b8-83bf-f40753714f87");
PIN_IID(ICoreWebView2WebMessageReceivedEventHandler, "57213f19-00e6-49fa-8e07-898ea01ecbd2");
PIN_IID(ICoreWebView2WebMessageReceivedEventArgs, "0f99a40c-e962-4207-9e92-e3d542eff849");
PIN_IID(ICoreWebView2WebMessageReceivedEventArgs2, "06fc7ab7-c90c-4297-9389-33ca01cf6d5e");
PIN_IID(ICoreWebView2ObjectCollectionView, "0f36fd87-4f69-4415-98da-888f89fb9a33");
PIN_IID(ICoreWebView2File, "f2c19559-6bc1-4583-a757-90021be9afec");
PIN_IID(ICoreWebView2PermissionRequestedEventHandler, "15e1c6a3-c72a-4df3-91d7-d097fbec6bfd");
PIN_IID(ICoreWebView2PermissionRequestedEventArgs, "973ae2ef-ff18-4894-8fb2-3c758f046810");
PIN_IID(ICoreWebView2WebResourceRequestedEventHandler, "ab00b74c-15f1-4646-80e8-e76341d25d71");
PIN_IID(ICoreWebView2WebResourceRequestedEventArgs, "453e667f-12c7-49d4-be6d-ddbe7956f57a");
PIN_IID(ICoreWebView2WebResourceRequest, "97055cd4-512c-4264-8b5f-e3f446cea6a5");
PIN_IID(ICoreWebView2WebResourceResponse, "aafcc94f-fa27-48fd-97df-830ef75aaec9");
// The request and response header interfaces share method names but not slots: Contains is 5 here
// and 4 in the response headers, GetHeader 3 and 5. Exchanging the two identifiers would still
// compile at the call sites and then reach the wrong functions.
PIN_IID(ICoreWebView2HttpRequestHeaders, "e86cac0e-5523-465c-b536-8fb9fc8c8c60");
PIN_IID(ICoreWebView2HttpResponseHeaders, "03c5ff5a-9b45-4a88-881c-89a9f328619c");
PIN_IID(ICoreWebView2HttpHeadersCollectionIterator, "0702fc30-f43b-47bb-ab52-a42cb552ad9f");
PIN_IID(ICoreWebView2Deferral, "c10e7f7b-b585-46f0-a623-8befbf3e4ee0");
PIN_IID(ICoreWebView2NavigationCompletedEventHandler, "d33a35bf-1c49-4f98-93ab-006e0533fe1c");
PIN_IID(ICoreWebView2NavigationCompletedEventArgs, "30d68b7d-20d9-4752-a9ca-ec8448fbb5c1");
PIN_IID(ICoreWebView2ProcessFailedEventHandler, "79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1");
PIN_IID(ICoreWebView2ProcessFailedEventArgs, "8155a9a4-1474-4a86-8cae-151b0fa6b8ca");
PIN_IID(ICoreWebView2AcceleratorKeyPressedEventHandler, "b29c7e28-fa79-41a8-8e44-65811c76dcb2");
PIN_IID(ICoreWebView2AcceleratorKeyPressedEventArgs, "9f760f8a-fb79-42be-9990-7b56900fa9c7");
PIN_IID(ICoreWebView2ContainsFullScreenElementChangedEventHandler, "e45d98b1-afef-45be-8baf-6c7728867f73");
PIN_IID(ICoreWebView2ExecuteScriptCompletedHandler, "49511172-cc67-4bca-9923-137112f4c4cc");
PIN_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, "b99369f3-9b11-47b5-bc6f-8e7895fcea17");
#undef PIN_IID

// Layouts that cross the interfaces by value or through a pointer.
static_assert(sizeof(EventRegistrationToken) == 8);
// The size alone would not notice the four one-byte channels being reordered, so the place of A at
// the front is pinned as well.
static_assert(sizeof(COREWEBVIEW2_COLOR) == 4 && offsetof(COREWEBVIEW2_COLOR, A) == 0);
// The callee fills this structure through a pointer from the caller, so a declaration that is too
// small would let it write past the caller's object. The offset guards the inside: sixteen bytes
// must precede WasKeyDown, which would change if a four-byte BOOL before it were declared as a
// one-byte bool.
static_assert(sizeof(COREWEBVIEW2_PHYSICAL_KEY_STATUS) == 24 &&
              offsetof(COREWEBVIEW2_PHYSICAL_KEY_STATUS, WasKeyDown) == 16);
// Enumerations cross the interfaces as 32-bit values, also through out pointers. One declared with
// a narrower underlying type would receive a four-byte write into less storage.
static_assert(sizeof(COREWEBVIEW2_PROCESS_FAILED_KIND) == 4 && sizeof(COREWEBVIEW2_WEB_RESOURCE_CONTEXT) == 4);

// An object in the form of a COM object: its first word points at a table of functions, and entry N records N.
struct SlotRecorder {
  // Must remain the first member: a virtual call loads the table's address from the first word of
  // the object.
  const void* const* table;
  // No slot has the number -1, so a value left unchanged shows that no recording function ran and
  // cannot match a row's expected slot.
  int reached = -1;
};

// Each N gives a separate function with its own address, which is how a table entry can know its
// own position. The object arrives as the first parameter, where a COM method receives its this
// pointer, and the calling convention must match the one the interfaces declare.
template <int N>
HRESULT STDMETHODCALLTYPE RecordSlot(SlotRecorder* self) {
  self->reached = N;
  return S_OK;
}

// Must stay above the highest slot listed in the rows, now 60 for remove_WindowCloseRequested,
// since a call to a slot at or beyond this number would read outside the table. With 64 the
// entries run from 0 to 63; raise it before listing an interface that goes further.
constexpr int kRecordedSlots = 64;

// The sequence parameter carries no data; it exists so that the compiler can deduce the numbers N
// from its type. The array's length follows from how many there are.
template <int... N>
std::array<const void*, sizeof...(N)> RecordingTable(std::integer_sequence<int, N...>) {
  // The pack expands in ascending order, so position and recorded number agree: the sequence 0, 1,
  // 2 would give RecordSlot<0>, RecordSlot<1>, RecordSlot<2>.
  return {reinterpret_cast<const void*>(&RecordSlot<N>)...};
}

// The slot that a call of `method` reaches. The recording functions read no argument, and in the 64-bit calling
// convention a callee that reads fewer arguments than the caller passes is harmless.
template <class Interface, class... Args>
int ReachedSlot(HRESULT (STDMETHODCALLTYPE Interface::*method)(Args...)) {
  // Built on the first call and kept, once for each combination of interface and argument types.
  // It does not depend on the method passed in, so methods with the same signature can share it.
  static const auto table = RecordingTable(std::make_integer_sequence<int, kRecordedSlots>());
  // A fresh recorder for every call starts at -1 again, so a result from an earlier row cannot be
  // mistaken for this one's.
  SlotRecorder recorder{table.data()};
  // Only the first word of the object matters to the call that follows. A pointer to a virtual
  // member function selects a table entry, not a fixed function, so the call goes through the
  // recorder's table. The arguments are value-initialized, giving null pointers and zeros, so each
  // parameter type has to allow that.
  auto* object = reinterpret_cast<Interface*>(&recorder);
  (void)(object->*method)(Args{}...);  // the recorder's result says nothing
  // For get_DefaultBackgroundColor the call takes entry 26, RecordSlot<26> stores 26 in the
  // recorder, and 26 is returned for comparison with the row.
  return recorder.reached;
}

// Gives methods of different interfaces and signatures one common form, so that a single array and
// a single loop can handle them all.
struct SlotRow {
  // The interface and method joined as "Interface::method", used to identify the row in a failure
  // message.
  const char* method;
  int slot;
  // Performs the call when the test runs it; building the array only stores the function's
  // address.
  int (*reached)();
};

// The lambda captures nothing, so it converts to the plain function pointer in the row and hides
// the member pointer's type, which differs from row to row. The method's name must not be
// overloaded, because the template could not deduce which one is meant. The adjacent string
// literals merge into one name.
#define SLOT(Interface, method, slot)                                             \
  {                                                                               \
#Interface "::" #method, slot, [] { return ReachedSlot(&Interface::method); } \
  }

// Every method of every declared interface, with its slot in the published order (0 to 2 are IUnknown's).
const SlotRow kSlots[] = {
    SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 3),
    SLOT(ICoreWebView2Environment, CreateWebResourceResponse, 4),
    SLOT(ICoreWebView2Environment, get_BrowserVersionString, 5),
    SLOT(ICoreWebView2Environment, add_NewBrowserVersionAvailable, 6),
    SLOT(ICoreWebView2Environment, remove_NewBrowserVersionAvailable, 7),
    SLOT(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments, 3),
    SLOT(ICoreWebView2EnvironmentOptions, put_AdditionalBrowserArguments, 4),
    SLOT(ICoreWebView2EnvironmentOptions, get_Language, 5),
    SLOT(ICoreWebView2EnvironmentOptions, put_Language, 6),
    SLOT(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion, 7),
    SLOT(ICoreWebView2EnvironmentOptions, put_TargetCompatibleBrowserVersion, 8),
    SLOT(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount, 9),
    SLOT(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount, 10),
    SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3),
    SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, 3),
    SLOT(ICoreWebView2Controller, get_IsVisible, 3),
    SLOT(ICoreWebView2Controller, put_IsVisible, 4),
    SLOT(ICoreWebView2Controller, get_Bounds, 5),
    SLOT(ICoreWebView2Controller, put_Bounds, 6),
    SLOT(ICoreWebView2Controller, get_ZoomFactor, 7),
    SLOT(ICoreWebView2Controller, put_ZoomFactor, 8),
    SLOT(ICoreWebView2Controller, add_ZoomFactorChanged, 9),
    SLOT(ICoreWebView2Controller, remove_ZoomFactorChanged, 10),
    SLOT(ICoreWebView2Controller, SetBoundsAndZoomFactor, 11),
    SLOT(ICoreWebView2Controller, MoveFocus, 12),
    SLOT(ICoreWebView2Controller, add_MoveFocusRequested, 13),
    SLOT(ICoreWebView2Controller, remove_MoveFocusRequested, 14),
    SLOT(ICoreWebView2Controller, add_GotFocus, 15),
    SLOT(ICoreWebView2Controller, remove_GotFocus, 16),
    SLOT(ICoreWebView2Controller, add_LostFocus, 17),
    SLOT(ICoreWebView2Controller, remove_LostFocus, 18),
    SLOT(ICoreWebView2Controller, add_AcceleratorKeyPressed, 19),
    SLOT(ICoreWebView2Controller, remove_AcceleratorKeyPressed, 20),
    SLOT(ICoreWebView2Controller, get_ParentWindow, 21),
    SLOT(ICoreWebView2Controller, put_ParentWindow, 22),
    SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23),
    SLOT(ICoreWebView2Controller, Close, 24),
    SLOT(ICoreWebView2Controller, get_CoreWebView2, 25),
    SLOT(ICoreWebView2Controller2, get_DefaultBackgroundColor, 26),
    SLOT(ICoreWebView2Controller2, put_DefaultBackgroundColor, 27),
    SLOT(ICoreWebView2Controller3, get_RasterizationScale, 28),
    SLOT(ICoreWebView2Controller3, put_RasterizationScale, 29),
    SLOT(ICoreWebView2Controller3, get_ShouldDetectMonitorScaleChanges, 30),
    SLOT(ICoreWebView2Controller3, put_ShouldDetectMonitorScaleChanges, 31),
    SLOT(ICoreWebView2Controller3, add_RasterizationScaleChanged, 32),
    SLOT(ICoreWebView2Controller3, remove_RasterizationScaleChanged, 33),
    SLOT(ICoreWebView2Controller3, get_BoundsMode, 34),
    SLOT(ICoreWebView2Controller3, put_BoundsMode, 35),
    SLOT(ICoreWebView2Controller4, get_AllowExternalDrop, 36),
    SLOT(ICoreWebView2Controller4, put_AllowExternalDrop, 37),
    SLOT(ICoreWebView2, get_Settings, 3),
    SLOT(ICoreWebView2, get_Source, 4),
    SLOT(ICoreWebView2, Navigate, 5),
    SLOT(ICoreWebView2, NavigateToString, 6),
    SLOT(ICoreWebView2, add_NavigationStarting, 7),
    SLOT(ICoreWebView2, remove_NavigationStarting, 8),
    SLOT(ICoreWebView2, add_ContentLoading, 9),
    SLOT(ICoreWebView2, remove_ContentLoading, 10),
    SLOT(ICoreWebView2, add_SourceChanged, 11),
    SLOT(ICoreWebView2, remove_SourceChanged, 12),
    SLOT(ICoreWebView2, add_HistoryChanged, 13),
    SLOT(ICoreWebView2, remove_HistoryChanged, 14),
    SLOT(ICoreWebView2, add_NavigationCompleted, 15),
    SLOT(ICoreWebView2, remove_NavigationCompleted, 16),
    SLOT(ICoreWebView2, add_FrameNavigationStarting, 17),
    SLOT(ICoreWebView2, remove_FrameNavigationStarting, 18),
    SLOT(ICoreWebView2, add_FrameNavigationCompleted, 19),
    SLOT(ICoreWebView2, remove_FrameNavigationCompleted, 20),
    SLOT(ICoreWebView2, add_ScriptDialogOpening, 21),
    SLOT(ICoreWebView2, remove_ScriptDialogOpening, 22),
    SLOT(ICoreWebView2, add_PermissionRequested, 23),
    SLOT(ICoreWebView2, remove_PermissionRequested, 24),
    SLOT(ICoreWebView2, add_ProcessFailed, 25),
    SLOT(ICoreWebView2, remove_ProcessFailed, 26),
    SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 27),
    SLOT(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated, 28),
    SLOT(ICoreWebView2, ExecuteScript, 29),
    SLOT(ICoreWebView2, CapturePreview, 30),
    SLOT(ICoreWebView2, Reload, 31),
    SLOT(ICoreWebView2, PostWebMessageAsJson, 32),
    SLOT(ICoreWebView2, PostWebMessageAsString, 33),
    SLOT(ICoreWebView2, add_WebMessageReceived, 34),
    SLOT(ICoreWebView2, remove_WebMessageReceived, 35),
    SLOT(ICoreWebView2, CallDevToolsProtocolMethod, 36),
    SLOT(ICoreWebView2, get_BrowserProcessId, 37),
    SLOT(ICoreWebView2, get_CanGoBack, 38),
    SLOT(ICoreWebView2, get_CanGoForward, 39),
    SLOT(ICoreWebView2, GoBack, 40),
    SLOT(ICoreWebView2, GoForward, 41),
    SLOT(ICoreWebView2, GetDevToolsProtocolEventReceiver, 42),
    SLOT(ICoreWebView2, Stop, 43),
    SLOT(ICoreWebView2, add_NewWindowRequested, 44),
    SLOT(ICoreWebView2, remove_NewWindowRequested, 45),
    SLOT(ICoreWebView2, add_DocumentTitleChanged, 46),
    SLOT(ICoreWebView2, remove_DocumentTitleChanged, 47),
    SLOT(ICoreWebView2, get_DocumentTitle, 48),
    SLOT(ICoreWebView2, AddHostObjectToScript, 49),
    SLOT(ICoreWebView2, RemoveHostObjectFromScript, 50),
    SLOT(ICoreWebView2, OpenDevToolsWindow, 51),
    SLOT(ICoreWebView2, add_ContainsFullScreenElementChanged, 52),
    SLOT(ICoreWebView2, remove_ContainsFullScreenElementChanged, 53),
    SLOT(ICoreWebView2, get_ContainsFullScreenElement, 54),
    SLOT(ICoreWebView2, add_WebResourceRequested, 55),
    SLOT(ICoreWebView2, remove_WebResourceRequested, 56),
    SLOT(ICoreWebView2, AddWebResourceRequestedFilter, 57),
    SLOT(ICoreWebView2, RemoveWebResourceRequestedFilter, 58),
    SLOT(ICoreWebView2, add_WindowCloseRequested, 59),
    SLOT(ICoreWebView2, remove_WindowCloseRequested, 60),
    SLOT(ICoreWebView2Settings, get_IsScriptEnabled, 3),
    SLOT(ICoreWebView2Settings, put_IsScriptEnabled, 4),
    SLOT(ICoreWebView2Settings, get_IsWebMessageEnabled, 5),
    SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled, 6),
    SLOT(ICoreWebView2Settings, get_AreDefaultScriptDialogsEnabled, 7),
    SLOT(ICoreWebView2Settings, put_AreDefaultScriptDialogsEnabled, 8),
    SLOT(ICoreWebView2Settings, get_IsStatusBarEnabled, 9),
    SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled, 10),
    SLOT(ICoreWebView2Settings, get_AreDevToolsEnabled, 11),
    SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled, 12),
    SLOT(ICoreWebView2Settings, get_AreDefaultContextMenusEnabled, 13),
    SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled, 14),
    SLOT(ICoreWebView2Settings, get_AreHostObjectsAllowed, 15),
    SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed, 16),
    SLOT(ICoreWebView2Settings, get_IsZoomControlEnabled, 17),
    SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled, 18),
    SLOT(ICoreWebView2Settings, get_IsBuiltInErrorPageEnabled, 19),
    SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled, 20),
    SLOT(ICoreWebView2Settings2, get_UserAgent, 21),
    SLOT(ICoreWebView2Settings2, put_UserAgent, 22),
    SLOT(ICoreWebView2Settings3, get_AreBrowserAcceleratorKeysEnabled, 23),
    SLOT(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled, 24),
    SLOT(ICoreWebView2Settings4, get_IsPasswordAutosaveEnabled, 25),
    SLOT(ICoreWebView2Settings4, put_IsPasswordAutosaveEnabled, 26),
    SLOT(ICoreWebView2Settings4, get_IsGeneralAutofillEnabled, 27),
    SLOT(ICoreWebView2Settings4, put_IsGeneralAutofillEnabled, 28),
    SLOT(ICoreWebView2Settings5, get_IsPinchZoomEnabled, 29),
    SLOT(ICoreWebView2Settings5, put_IsPinchZoomEnabled, 30),
    SLOT(ICoreWebView2Settings6, get_IsSwipeNavigationEnabled, 31),
    SLOT(ICoreWebView2Settings6, put_IsSwipeNavigationEnabled, 32),
    SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke, 3),
    SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3),
    SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson, 4),
    SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 5),
    SLOT(ICoreWebView2WebMessageReceivedEventArgs2, get_AdditionalObjects, 6),
    SLOT(ICoreWebView2ObjectCollectionView, get_Count, 3),
    SLOT(ICoreWebView2ObjectCollectionView, GetValueAtIndex, 4),
    SLOT(ICoreWebView2File, get_Path, 3),
    SLOT(ICoreWebView2PermissionRequestedEventHandler, Invoke, 3),
    SLOT(ICoreWebView2PermissionRequestedEventArgs, get_Uri, 3),
    SLOT(ICoreWebView2PermissionRequestedEventArgs, get_PermissionKind, 4),
    SLOT(ICoreWebView2PermissionRequestedEventArgs, get_IsUserInitiated, 5),
    SLOT(ICoreWebView2PermissionRequestedEventArgs, get_State, 6),
    SLOT(ICoreWebView2PermissionRequestedEventArgs, put_State, 7),
    SLOT(ICoreWebView2PermissionRequestedEventArgs, GetDeferral, 8),
    SLOT(ICoreWebView2WebResourceRequestedEventHandler, Invoke, 3),
    SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request, 3),
    SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Response, 4),
    SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 5),
    SLOT(ICoreWebView2WebResourceRequestedEventArgs, GetDeferral, 6),
    SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_ResourceContext, 7),
    SLOT(ICoreWebView2WebResourceRequest, get_Uri, 3),
    SLOT(ICoreWebView2WebResourceRequest, put_Uri, 4),
    SLOT(ICoreWebView2WebResourceRequest, get_Method, 5),
    SLOT(ICoreWebView2WebResourceRequest, put_Method, 6),
    SLOT(ICoreWebView2WebResourceRequest, get_Content, 7),
    SLOT(ICoreWebView2WebResourceRequest, put_Content, 8),
    SLOT(ICoreWebView2WebResourceRequest, get_Headers, 9),
    SLOT(ICoreWebView2WebResourceResponse, get_Content, 3),
    SLOT(ICoreWebView2WebResourceResponse, put_Content, 4),
    SLOT(ICoreWebView2WebResourceResponse, get_Headers, 5),
    SLOT(ICoreWebView2WebResourceResponse, get_StatusCode, 6),
    SLOT(ICoreWebView2WebResourceResponse, put_StatusCode, 7),
    SLOT(ICoreWebView2WebResourceResponse, get_ReasonPhrase, 8),
    SLOT(ICoreWebView2WebResourceResponse, put_ReasonPhrase, 9),
    SLOT(ICoreWebView2HttpRequestHeaders, GetHeader, 3),
    SLOT(ICoreWebView2HttpRequestHeaders, GetHeaders, 4),
    SLOT(ICoreWebView2HttpRequestHeaders, Contains, 5),
    SLOT(ICoreWebView2HttpRequestHeaders, SetHeader, 6),
    SLOT(ICoreWebView2HttpRequestHeaders, RemoveHeader, 7),
    SLOT(ICoreWebView2HttpRequestHeaders, GetIterator, 8),
    SLOT(ICoreWebView2HttpResponseHeaders, AppendHeader, 3),
    SLOT(ICoreWebView2HttpResponseHeaders, Contains, 4),
    SLOT(ICoreWebView2HttpResponseHeaders, GetHeader, 5),
    SLOT(ICoreWebView2HttpResponseHeaders, GetHeaders, 6),
    SLOT(ICoreWebView2HttpResponseHeaders, GetIterator, 7),
    SLOT(ICoreWebView2HttpHeadersCollectionIterator, GetCurrentHeader, 3),
    SLOT(ICoreWebView2HttpHeadersCollectionIterator, get_HasCurrentHeader, 4),
    SLOT(ICoreWebView2HttpHeadersCollectionIterator, MoveNext, 5),
    SLOT(ICoreWebView2Deferral, Complete, 3),
    SLOT(ICoreWebView2NavigationCompletedEventHandler, Invoke, 3),
    SLOT(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess, 3),
    SLOT(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus, 4),
    SLOT(ICoreWebView2NavigationCompletedEventArgs, get_NavigationId, 5),
    SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke, 3),
    SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3),
    SLOT(ICoreWebView2AcceleratorKeyPressedEventHandler, Invoke, 3),
    SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventKind, 3),
    SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_VirtualKey, 4),
    SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventLParam, 5),
    SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_PhysicalKeyStatus, 6),
    SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_Handled, 7),
    SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, put_Handled, 8),
    SLOT(ICoreWebView2ContainsFullScreenElementChangedEventHandler, Invoke, 3),
    SLOT(ICoreWebView2ExecuteScriptCompletedHandler, Invoke, 3),
    SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke, 3),
};

#undef SLOT

// The rows are independent, and the position of a failure tells where the declaration went wrong:
// a method inserted after MoveFocus would move add_MoveFocusRequested from 13 to 14 and shift the
// rest of ICoreWebView2Controller with it, so the first failing row lies just behind the cause.
TEST(WebView2AbiTest, EveryMethodReachesItsPublishedSlot) {
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every displaced method with
  // the slot it reached and the slot it should have.
  for (const SlotRow& row : kSlots)
    EXPECT_EQ(row.reached(), row.slot) << row.method;
}

}  // namespace
}  // namespace frelo::winhost::webview2
