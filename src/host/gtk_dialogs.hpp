#pragma once
// Native open and save dialogs (GTK file choosers, modal on the main window).

#include <gtk/gtk.h>

#include "platform/dialogs.hpp"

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

}  // namespace tessoly::host
