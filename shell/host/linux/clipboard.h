// The desktop's clipboard as text: the CLIPBOARD selection, the one that copy and paste use.
//
// Both functions may be called from any task: the work runs on the window's thread (GTK's clipboard belongs to it)
// and the caller waits for it.
#pragma once

#include <string>

#include "base/error.h"

namespace frelo::gtkhost {

// The clipboard's text; fails with "the clipboard holds no text" when it holds none (or something else).
[[nodiscard]] base::Result<std::string> ClipboardText();

// Puts `text` on the clipboard and asks the desktop to keep it after the program ends. Text with a zero character
// cannot be put there: it fails with "text holds a zero character".
[[nodiscard]] base::Status SetClipboardText(const std::string& text);

}  // namespace frelo::gtkhost
