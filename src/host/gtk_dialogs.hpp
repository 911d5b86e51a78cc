#pragma once
// Native open and save dialogs (GTK file choosers, modal on the main window), and for
// end-to-end tests their scripted stand-in.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/dialogs.hpp"
#include "platform/shell_opener.hpp"

namespace tessoly::host {

class GtkDialogs final : public platform::Dialogs {
 public:
  void set_parent(GtkWindow* parent) { parent_ = parent; }
  std::optional<std::string> pick_folder() override;
  std::optional<std::string> pick_open_file(const platform::FileFilter& filter) override;
  std::optional<std::string> pick_save_file(const platform::FileFilter& filter,
                                            const std::string& proposed_name) override;

 private:
  std::optional<std::string> run(GtkFileChooserAction action, const char* title, const char* accept,
                                 const platform::FileFilter* filter, const std::string* proposed_name);
  GtkWindow* parent_ = nullptr;
};

// Automation only: no dialog, print dialog or outside program ever opens. Each dialog and
// each print takes the first line of the script file at that moment and removes it (a path
// answers, an empty line or no line cancels); each dialog, print and opener call appends one
// line to the script's ".log" file: "folder", "open\tFILTER\tEXT,EXT", "save\tFILTER\tNAME",
// "print", "opener\tURI".
class ScriptedDialogs final : public platform::Dialogs, public platform::ShellOpener {
 public:
  explicit ScriptedDialogs(std::string script_path) : script_path_(std::move(script_path)) {}

  std::optional<std::string> pick_folder() override;
  std::optional<std::string> pick_open_file(const platform::FileFilter& filter) override;
  std::optional<std::string> pick_save_file(const platform::FileFilter& filter,
                                            const std::string& proposed_name) override;
  Status<std::string> open_uri(const std::string& uri) override;
  // The PDF file a print of the document named `document_name` writes, or none when the print
  // is cancelled.
  std::optional<std::string> next_print_target(const std::string& document_name);

 private:
  std::optional<std::string> take_line();
  void log(const std::string& line);
  std::string script_path_;
};

// The scripted stand-in when TESSOLY_AUTOMATION=1 and TESSOLY_DIALOG_SCRIPT names the file.
std::unique_ptr<ScriptedDialogs> scripted_dialogs_from_environment();

// Prints the web view's page to a PDF file with GTK's "Print to File" printer, no dialog.
void print_to_pdf_file(WebKitPrintOperation* operation, const std::string& pdf_path);
// Makes the print dialog propose `document_name` + ".pdf" when printing to a file; GTK's own
// proposal is "output.pdf" whatever is printed.
void propose_print_file_name(WebKitPrintOperation* operation, const std::string& document_name);

}  // namespace tessoly::host
