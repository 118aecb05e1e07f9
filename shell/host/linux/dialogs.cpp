/*
 * Maps a message request onto a GTK dialog: the type text selects icon and buttons, a nested loop
 * waits for the answer, and the response code becomes a word.
 */
#include "shell/host/linux/dialogs.h"

#include <string_view>

#include "base/strings.h"
#include "shell/host/linux/main_thread.h"

namespace frelo::gtkhost {

std::string RunMessageDialog(GtkWindow* owner, const frontend::MessageDialogOptions& options) {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  GtkMessageType type = GTK_MESSAGE_OTHER;
  GtkButtonsType buttons = GTK_BUTTONS_OK;
  if (options.Type == "info")
    type = GTK_MESSAGE_INFO;
  if (options.Type == "error")
    type = GTK_MESSAGE_ERROR;
  if (options.Type == "warning")
    type = GTK_MESSAGE_WARNING;
  if (options.Type == "question")
    type = GTK_MESSAGE_QUESTION, buttons = GTK_BUTTONS_YES_NO;
  // The message is an argument of "%s", so a percent sign in it is shown and not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, type, buttons, "%s", options.Message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.Title.c_str());
  // Blanks and case do not matter: " NO " selects No as well.
  std::string_view def = base::TrimAscii(options.DefaultButton, base::kSpaceAndTab);
  if (options.Type == "question" && base::EqualsIgnoreAsciiCase(def, "no"))
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  switch (response) {
    case GTK_RESPONSE_OK:
      return "Ok";
    case GTK_RESPONSE_YES:
      return "Yes";
    case GTK_RESPONSE_NO:
      return "No";
    case GTK_RESPONSE_CANCEL:
      return "Cancel";
    // Closing the dialog by its frame gives GTK_RESPONSE_DELETE_EVENT, which ends here.
    default:
      return "";
  }
}

}  // namespace frelo::gtkhost
