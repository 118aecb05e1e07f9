/*
 * Moves text to and from the GTK clipboard inside InvokeSync, whose wait lets the lambdas use the
 * caller's locals by reference.
 */
#include "shell/host/linux/clipboard.h"

#include <gtk/gtk.h>

#include "shell/host/linux/main_thread.h"

namespace frelo::gtkhost {

base::Result<std::string> ClipboardText() {
  std::string text;
  // Kept apart from `text` so that an empty clipboard text still counts as a success.
  bool ok = false;
  InvokeSync([&] {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (gchar* t = gtk_clipboard_wait_for_text(clipboard)) {
      text = t;
      // GTK hands over a new allocation, which has to be freed after copying.
      g_free(t);
      ok = true;
    }
  });
  if (!ok)
    return base::Fail("the clipboard holds no text");
  return text;
}

base::Status SetClipboardText(const std::string& text) {
  if (text.find('\0') != std::string::npos)
    return base::Fail("text holds a zero character");
  InvokeSync([&] {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    gtk_clipboard_store(clipboard);
  });
  return base::Ok();
}

}  // namespace frelo::gtkhost
