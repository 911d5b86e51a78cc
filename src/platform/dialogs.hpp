#pragma once
// Native open and save dialogs. Each blocks until the user answers; nothing means cancelled.

#include <optional>
#include <string>
#include <vector>

namespace tessoly::platform {

struct FileFilter {
  std::string name;                     // e.g. "Markdown"
  std::vector<std::string> extensions;  // without the dot, e.g. {"md", "markdown"}
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual std::optional<std::string> pick_folder() = 0;
  virtual std::optional<std::string> pick_open_file(const FileFilter& filter) = 0;
  virtual std::optional<std::string> pick_save_file(const FileFilter& filter,
                                                    const std::string& proposed_name) = 0;
};

}  // namespace tessoly::platform
