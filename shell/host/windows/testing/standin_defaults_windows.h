// Bases for the stand-in runtime's objects: every method of an interface answers E_NOTIMPL until the stand-in
// overrides it, so that an object implements its whole table and a call the stand-in does not support is a clear
// failure rather than a missing function. IUnknown's three methods are left to the object.
#pragma once

#include "shell/host/windows/webview2_abi.h"

namespace frelo::winhost::testing {

namespace webview2 = frelo::winhost::webview2;

// Holds no state and no reference count, so a derived object brings both; until it supplies the
// IUnknown methods, the struct is abstract and cannot be created. The parameters are unnamed
// because none is read: a refused call leaves its out parameters as the caller set them, and
// neither keeps nor calls a handler it was given. `override` makes the build fail if a signature
// here drifts from the interface.
struct EnvironmentDefaults : public webview2::ICoreWebView2Environment {
  // The refusal comes back from the call itself and the completion handler is not invoked. A
  // caller that waits for the handler without checking the HRESULT would wait forever.
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND, webview2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*) override {
    return E_NOTIMPL;
  }
  // An override hands out a new response with a reference that the caller releases.
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR, webview2::ICoreWebView2WebResourceResponse**) override {
    return E_NOTIMPL;
  }
  // By the interface's convention the caller frees the string with CoTaskMemFree, so an override
  // must allocate it with CoTaskMemAlloc and not return a pointer to its own storage.
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
  // No token is written on refusal, so the caller has nothing valid to pass to the matching remove
  // method. An override has to take a reference on the handler for as long as it is registered.
  HRESULT STDMETHODCALLTYPE
  add_NewBrowserVersionAvailable(webview2::ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                 webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(webview2::EventRegistrationToken) override {
    return E_NOTIMPL;
  }
};

// Derives from the fourth version of the controller interface, whose versions extend one another
// in a single chain. One object pointer can therefore answer QueryInterface for the first version
// up to the fourth, provided the derived object recognises each of those identifiers. The order of
// the methods below has no effect on the table; the interface's own declaration fixes the slots.
struct ControllerDefaults : public webview2::ICoreWebView2Controller4 {
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return E_NOTIMPL; }
  // Nothing is remembered between a setter and its getter. An object that overrides only the
  // setter still refuses the getter, so a caller that reads the value back needs both.
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(webview2::ICoreWebView2ZoomFactorChangedEventHandler*,
                                                  webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(webview2::EventRegistrationToken) override { return E_NOTIMPL; }
  // The defaults do not forward to one another: overriding `put_Bounds` and `put_ZoomFactor`
  // leaves this combined call refused until it is overridden as well.
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
  // Refusing this raises no focus event either; an override that moves the focus has to notify the
  // GotFocus and LostFocus handlers itself.
  HRESULT STDMETHODCALLTYPE MoveFocus(webview2::COREWEBVIEW2_MOVE_FOCUS_REASON) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(webview2::ICoreWebView2MoveFocusRequestedEventHandler*,
                                                   webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(webview2::EventRegistrationToken) override { return E_NOTIMPL; }
  // GotFocus and LostFocus take the same handler type, so the type cannot tell the two apart. An
  // override must keep their registrations separately.
  HRESULT STDMETHODCALLTYPE add_GotFocus(webview2::ICoreWebView2FocusChangedEventHandler*,
                                         webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(webview2::EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(webview2::ICoreWebView2FocusChangedEventHandler*,
                                          webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(webview2::EventRegistrationToken) override { return E_NOTIMPL; }
  // An override that raises this event calls the handler synchronously, since the handler's answer
  // decides whether the key still goes to the browser.
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(webview2::ICoreWebView2AcceleratorKeyPressedEventHandler*,
                                                      webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(webview2::EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
  // Takes no arguments: the host only reports that its window moved, and an implementation that
  // needs the new position has to query it.
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return E_NOTIMPL; }
  // Refusing frees nothing. An object that holds a page, a window or handlers needs its own Close
  // to let go of them, because the caller may still hold references to the object afterwards.
  HRESULT STDMETHODCALLTYPE Close() override { return E_NOTIMPL; }
  // This is how a host gets from the controller to the web view, so nothing in a `WebViewDefaults`
  // object is reachable this way until it is overridden. The override must add a reference to the
  // pointer it returns.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(webview2::ICoreWebView2**) override { return E_NOTIMPL; }
  // The background colour pair comes with the second version of the interface; a host asks for
  // that version through QueryInterface before it can call them.
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(webview2::COREWEBVIEW2_COLOR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(webview2::COREWEBVIEW2_COLOR) override { return E_NOTIMPL; }
  // The third version begins here and runs through the bounds mode. The scale, its change event
  // and the monitor detection flag belong together: an object that reports scale changes needs
  // consistent answers from all of them.
  HRESULT STDMETHODCALLTYPE get_RasterizationScale(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_RasterizationScale(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_RasterizationScaleChanged(webview2::ICoreWebView2RasterizationScaleChangedEventHandler*,
                                                          webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_RasterizationScaleChanged(webview2::EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  // The mode says whether the bounds are in raw pixels or are scaled by the rasterization scale,
  // so an object that accepts it must read `put_Bounds` accordingly.
  HRESULT STDMETHODCALLTYPE get_BoundsMode(webview2::COREWEBVIEW2_BOUNDS_MODE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_BoundsMode(webview2::COREWEBVIEW2_BOUNDS_MODE) override { return E_NOTIMPL; }
  // The fourth version adds only this pair.
  HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL) override { return E_NOTIMPL; }
};

// Covers the first version of the web view interface only. A derived object must not answer
// QueryInterface for a later version, such as ICoreWebView2_2, with this pointer: the table ends
// after the methods below, and a call to a later slot would read past it.
struct WebViewDefaults : public webview2::ICoreWebView2 {
  // The only way from the web view to its settings object. An override returns it with a reference
  // added, and should return the same object each time so that changed settings persist.
  HRESULT STDMETHODCALLTYPE get_Settings(webview2::ICoreWebView2Settings**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) override { return E_NOTIMPL; }
  // A refused navigation raises no events, so neither NavigationStarting nor NavigationCompleted
  // follows. A host that shows its window on completion must look at this result.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(webview2::ICoreWebView2NavigationStartingEventHandler*,
                                                   webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(webview2::EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(webview2::ICoreWebView2ContentLoadingEventHandler*,
                                               webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(webview2::EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(webview2::ICoreWebView2SourceChangedEventHandler*,
                                              webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(webview2::EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(webview2::ICoreWebView2HistoryChangedEventHandler*,
                                               webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(webview2::EventRegistrationToken) override { return E_NOTIMPL; }
  // The completion event also reports failed navigations, through its arguments; an override that
  // raises it only on success would leave a host waiting after a failure.
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(webview2::ICoreWebView2NavigationCompletedEventHandler*,
                                                    webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(webview2::EventRegistrationToken) override { return E_NOTIMPL; }
  // Uses the handler type of `add_NavigationStarting` but has a slot of its own, so overriding
  // that one leaves frame navigations refused. The same holds for the completed pair below.
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(webview2::ICoreWebView2NavigationStartingEventHandler*,
                                                        webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(webview2::EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(webview2::ICoreWebView2NavigationCompletedEventHandler*,
                                                         webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(webview2::EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(webview2::ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                    webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(webview2::EventRegistrationToken) override { return E_NOTIMPL; }
  // With the registration refused, the host's handler never gets to decide a permission.
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(webview2::ICoreWebView2PermissionRequestedEventHandler*,
                                                    webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(webview2::EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(webview2::ICoreWebView2ProcessFailedEventHandler*,
                                              webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(webview2::EventRegistrationToken) override { return E_NOTIMPL; }
  // The script's identifier is delivered through the completion handler, not by the call. Since
  // the handler is not called here, the caller never gets an identifier to give to
  // `RemoveScriptToExecuteOnDocumentCreated`.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR,
      webview2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return E_NOTIMPL; }
  // The handler may be null when the caller does not want the script's result, so an override must
  // check it before calling it.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, webview2::ICoreWebView2ExecuteScriptCompletedHandler*) override {
    return E_NOTIMPL;
  }
  // The image would go to the stream before the handler is called; on refusal the stream is left
  // untouched.
  HRESULT STDMETHODCALLTYPE CapturePreview(webview2::COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT,
                                           IStream*,
                                           webview2::ICoreWebView2CapturePreviewCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reload() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return E_NOTIMPL; }
  // This is the page's way to send messages to the host; the two Post methods above carry them in
  // the other direction, and each has to be overridden on its own.
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(webview2::ICoreWebView2WebMessageReceivedEventHandler*,
                                                   webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(webview2::EventRegistrationToken) override { return E_NOTIMPL; }
  // The two strings are the protocol method's name and its parameters as JSON. The result, also
  // JSON, reaches the caller only through the handler.
  HRESULT STDMETHODCALLTYPE
  CallDevToolsProtocolMethod(LPCWSTR,
                             LPCWSTR,
                             webview2::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
  // The flag is not set to FALSE on refusal. A caller that ignores the HRESULT reads whatever its
  // variable held before.
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  // Protocol events are not registered on the web view itself: the caller gets a receiver object
  // for one named event and subscribes there, so an override needs a second object to return.
  HRESULT STDMETHODCALLTYPE
  GetDevToolsProtocolEventReceiver(LPCWSTR, webview2::ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(webview2::ICoreWebView2NewWindowRequestedEventHandler*,
                                                   webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(webview2::EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(webview2::ICoreWebView2DocumentTitleChangedEventHandler*,
                                                     webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(webview2::EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  add_ContainsFullScreenElementChanged(webview2::ICoreWebView2ContainsFullScreenElementChangedEventHandler*,
                                       webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(webview2::EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
  // The runtime raises this event only for requests that match a filter added below, so supporting
  // it takes both the event and the filter methods.
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(webview2::ICoreWebView2WebResourceRequestedEventHandler*,
                                                     webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(webview2::EventRegistrationToken) override { return E_NOTIMPL; }
  // The `const` on parameters passed by value is not part of the function's type, so an override
  // matches this method with or without it.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR const,
                                                          webview2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT const) override {
    return E_NOTIMPL;
  }
  // Removing takes the same address pattern and context as adding, so an override has to store the
  // two together to find the entry again.
  HRESULT STDMETHODCALLTYPE
  RemoveWebResourceRequestedFilter(LPCWSTR const, webview2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT const) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(webview2::ICoreWebView2WindowCloseRequestedEventHandler*,
                                                     webview2::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(webview2::EventRegistrationToken) override { return E_NOTIMPL; }
};

// Derives from the sixth version of the settings interface, which includes the five before it, so
// one pointer can serve a host that asks for any of them. An object that should act like an older
// runtime can refuse the later identifiers in its QueryInterface even though the methods exist
// here.
struct SettingsDefaults : public webview2::ICoreWebView2Settings6 {
  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) override { return E_NOTIMPL; }
  // While web messages are disabled the page cannot post to the host, so an object that accepts
  // this setting has to honour it where it raises WebMessageReceived.
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) override { return E_NOTIMPL; }
  // The second version adds the user agent. The getter's string belongs to the caller, while the
  // setter's is only lent for the call, so an override copies in both directions.
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) override { return E_NOTIMPL; }
  // Added by the third version.
  HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL) override { return E_NOTIMPL; }
  // The fourth version adds both autofill pairs, which are independent: accepting one says nothing
  // about the other.
  HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL) override { return E_NOTIMPL; }
  // Added by the fifth version, and separate from the zoom control setting above.
  HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL) override { return E_NOTIMPL; }
  // Added by the sixth version. A host that asks for this version by QueryInterface and succeeds
  // will expect the setter to work, so it should be overridden wherever that identifier is
  // answered.
  HRESULT STDMETHODCALLTYPE get_IsSwipeNavigationEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL) override { return E_NOTIMPL; }
};

}  // namespace frelo::winhost::testing
