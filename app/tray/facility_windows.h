// The names by which the Windows notification-area facility's hidden window can be found and spoken to: the
// facility itself, and tests that play the notification area's messages to it. Windows only.
#pragma once

#include <windows.h>

namespace velmo::tray::windows {

// The class of the facility's hidden window; the window's title is the icon's identifier.
inline constexpr wchar_t kWindowClass[] = L"VelmoTrayIconWindow";
// The icon's identifier among the icons of that window.
inline constexpr UINT kIconId = 1;
// The message the notification area sends for the pointer's events on the icon (the event in the low word of
// lParam).
inline constexpr UINT kCallbackMessage = WM_APP + 1;
// The WM_COMMAND identifier of a menu entry is this plus the entry's MenuItem id.
inline constexpr UINT kFirstCommand = 100;

}  // namespace velmo::tray::windows
