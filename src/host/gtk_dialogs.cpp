#include "host/gtk_dialogs.hpp"

namespace tessoly::host {

std::optional<std::string> GtkDialogs::run(GtkFileChooserAction action, const char* title, const char* accept,
                                           const platform::FileFilter* filter, const std::string* proposed_name) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title, parent_, action, accept, "_Cancel");
  GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_local_only(as_chooser, TRUE);
  if (filter) {
    GtkFileFilter* file_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(file_filter, filter->name.c_str());
    for (const auto& extension : filter->extensions) {
      // Case-insensitive: "*.[mM][dD]".
      std::string pattern = "*.";
      for (char c : extension) {
        if (g_ascii_isalpha(c)) {
          pattern += '[';
          pattern += g_ascii_tolower(c);
          pattern += g_ascii_toupper(c);
          pattern += ']';
        } else {
          pattern += c;
        }
      }
      gtk_file_filter_add_pattern(file_filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(as_chooser, file_filter);
  }
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
    if (proposed_name) gtk_file_chooser_set_current_name(as_chooser, proposed_name->c_str());
  }
  std::optional<std::string> picked;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(as_chooser)) {
      picked = path;
      g_free(path);
    }
  }
  g_object_unref(chooser);
  return picked;
}

std::optional<std::string> GtkDialogs::pick_folder() {
  return run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Open Folder", "_Open", nullptr, nullptr);
}

std::optional<std::string> GtkDialogs::pick_open_file(const platform::FileFilter& filter) {
  return run(GTK_FILE_CHOOSER_ACTION_OPEN, "Open", "_Open", &filter, nullptr);
}

std::optional<std::string> GtkDialogs::pick_save_file(const platform::FileFilter& filter,
                                                      const std::string& proposed_name) {
  return run(GTK_FILE_CHOOSER_ACTION_SAVE, "Save As", "_Save", &filter, &proposed_name);
}

}  // namespace tessoly::host
