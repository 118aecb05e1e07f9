// The GTK host's dialogs: message dialogs for the page (`MessageDialog` of the Frontend) and for the host's own
// notices. File dialogs are not offered on this desktop.
//
// A dialog is modal and runs a nested main loop until it closes, so everything here runs on the window's thread
// (checked in debug builds); other tasks reach it through InvokeSync.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "shell/frontend/frontend.h"

namespace frelo::gtkhost {

// Shows a modal message dialog over `owner` (none when null) and returns the button that closed it: "Ok", "Yes",
// "No" or "Cancel", or "" when it was closed otherwise. The type "info", "error", "warning" or "question" picks the
// icon; a question asks Yes/No and defaults to No when `DefaultButton` says so, every other dialog has one OK button.
std::string RunMessageDialog(GtkWindow* owner, const frontend::MessageDialogOptions& options);

// What a request for a file dialog fails with.
inline constexpr char kFileDialogsUnavailable[] = "file dialogs are not available";

}  // namespace frelo::gtkhost
