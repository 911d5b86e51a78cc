/*
 * Answers requests for a folder, an open path or a save path, either by running a native GTK
 * chooser or by reading prepared answers from a script file. The native pickers share one routine
 * that differs only in action, labels, filter and proposed name. The scripted ones first append
 * the request to a log and then consume one line of the script, so the order of calls decides
 * which answer each gets. In both, an empty optional means cancelled. Two further functions set up
 * a WebKit print operation, one to write a PDF directly and one to suggest a file name.
 */
#include "host/gtk_dialogs.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tessoly::host {

// `filter` and `proposed_name` may be null, and the name is used only when saving. The call blocks
// in a nested main loop until the user answers, so other main-loop work can run meanwhile.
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
      // Only ASCII letters become bracket pairs; other characters are copied, so "mp3" gives
      // "*.[mM][pP]3".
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
    // The chooser takes over the new filter's floating reference, so there is no unref for it
    // here.
    gtk_file_chooser_add_filter(as_chooser, file_filter);
  }
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
    if (proposed_name) gtk_file_chooser_set_current_name(as_chooser, proposed_name->c_str());
  }
  std::optional<std::string> picked;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    // The chooser returns a newly allocated string or null; null leaves `picked` empty, as a
    // cancel does.
    if (gchar* path = gtk_file_chooser_get_filename(as_chooser)) {
      picked = path;
      g_free(path);
    }
  }
  // A native chooser is a plain GObject and not a widget, so it is released by unref, after its
  // file name has been read.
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

namespace tessoly::host {
namespace {

std::string joined(const std::vector<std::string>& items, char separator) {
  std::string text;
  for (const auto& item : items) {
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

}  // namespace

// With the script "/tmp/a\n\n/tmp/b\n", three calls give "/tmp/a", nothing, then "/tmp/b". An
// unreadable or empty file also gives nothing.
std::optional<std::string> ScriptedDialogs::take_line() {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(script_path_.c_str(), &contents, &length, nullptr)) return std::nullopt;
  std::string script(contents, length);
  g_free(contents);
  if (script.empty()) return std::nullopt;
  const auto end = script.find('\n');
  std::string line = script.substr(0, end);
  // Without a newline the whole script is the line and nothing remains.
  const std::string rest = end == std::string::npos ? std::string() : script.substr(end + 1);
  // The file is rewritten before the empty-line check, so that a cancelling line is used up as
  // well.
  g_file_set_contents(script_path_.c_str(), rest.data(), static_cast<gssize>(rest.size()), nullptr);
  if (line.empty()) return std::nullopt;
  return line;
}

// The file is opened and closed for each line, so a test can read an entry as soon as the call
// returns. If it cannot be opened, the entry is dropped.
void ScriptedDialogs::log(const std::string& line) {
  if (FILE* file = std::fopen((script_path_ + ".log").c_str(), "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

std::optional<std::string> ScriptedDialogs::pick_folder() {
  // Logged before the answer is taken, so a cancelled request shows up too.
  log("folder");
  return take_line();
}

std::optional<std::string> ScriptedDialogs::pick_open_file(const platform::FileFilter& filter) {
  log("open\t" + filter.name + "\t" + joined(filter.extensions, ','));
  return take_line();
}

std::optional<std::string> ScriptedDialogs::pick_save_file(const platform::FileFilter& filter,
                                                           const std::string& proposed_name) {
  log("save\t" + filter.name + "\t" + proposed_name);
  return take_line();
}

Status<std::string> ScriptedDialogs::open_uri(const std::string& uri) {
  log("opener\t" + uri);
  return done;
}

std::optional<std::string> ScriptedDialogs::next_print_target(const std::string& document_name) {
  log("print\t" + document_name);
  return take_line();
}

std::unique_ptr<ScriptedDialogs> scripted_dialogs_from_environment() {
  const char* automation = std::getenv("TESSOLY_AUTOMATION");
  const char* script = std::getenv("TESSOLY_DIALOG_SCRIPT");
  // Both pointers are tested before use, since a string_view cannot be built from null. The flag
  // must be exactly "1"; "true" gives no scripted dialogs.
  if (!automation || std::string_view(automation) != "1" || !script || !*script) return nullptr;
  return std::make_unique<ScriptedDialogs>(script);
}

void print_to_pdf_file(WebKitPrintOperation* operation, const std::string& pdf_path) {
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  // `pdf_path` must be absolute: a relative one has no file URI, and the output setting is then
  // left out.
  if (gchar* uri = g_filename_to_uri(pdf_path.c_str(), nullptr, nullptr)) {
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
  }
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  // This starts the printing and returns without waiting for the PDF to be complete.
  webkit_print_operation_print(operation);
}

void propose_print_file_name(WebKitPrintOperation* operation, const std::string& document_name) {
  if (document_name.empty()) return;
  GtkPrintSettings* current = webkit_print_operation_get_print_settings(operation);
  // Working on a copy keeps the other settings already chosen; null means that none were set yet.
  GtkPrintSettings* settings = current ? gtk_print_settings_copy(current) : gtk_print_settings_new();
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, document_name.c_str());
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
}

}  // namespace tessoly::host
