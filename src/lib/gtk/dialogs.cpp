#include "lib/gtk/dialogs.h"

namespace mirel::gtk {

std::vector<std::string> run_file_dialog(GtkWindow* parent, const FileDialogOptions& options) {
  const GtkFileChooserAction action = options.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(),
                                                             parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple && !options.save ? TRUE : FALSE);
  if (options.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!options.default_path.empty()) {
    if (options.save && !g_file_test(options.default_path.c_str(), G_FILE_TEST_IS_DIR)) {
      gchar* folder = g_path_get_dirname(options.default_path.c_str());
      gchar* name = g_path_get_basename(options.default_path.c_str());
      gtk_file_chooser_set_current_folder(chooser, folder);
      gtk_file_chooser_set_current_name(chooser, name);
      g_free(folder);
      g_free(name);
    } else {
      gtk_file_chooser_set_current_folder(chooser, options.default_path.c_str());
    }
  }
  for (const FileFilter& filter : options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }

  std::vector<std::string> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = files; item != nullptr; item = item->next) {
      chosen.emplace_back(static_cast<const char*>(item->data));
    }
    g_slist_free_full(files, g_free);
  }
  g_object_unref(dialog);
  return chosen;
}

bool run_message_dialog(GtkWindow* parent, const std::string& title, const std::string& message, MessageKind kind,
                        MessageButtons buttons) {
  const GtkMessageType type = kind == MessageKind::error     ? GTK_MESSAGE_ERROR
                              : kind == MessageKind::warning ? GTK_MESSAGE_WARNING
                                                             : GTK_MESSAGE_INFO;
  const GtkButtonsType gtk_buttons = buttons == MessageButtons::ok_cancel ? GTK_BUTTONS_OK_CANCEL
                                     : buttons == MessageButtons::yes_no  ? GTK_BUTTONS_YES_NO
                                                                          : GTK_BUTTONS_OK;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, gtk_buttons, "%s", message.c_str());
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
}

}  // namespace mirel::gtk
