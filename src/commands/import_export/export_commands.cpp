// The export commands: the HTML page and the Word document saved where the user chooses, and
// the printable page written to a private temporary folder and opened in the browser.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>

#include "commands/chosen_file.hpp"
#include "commands/command_table.hpp"
#include "commands/import_export/export_images.hpp"
#include "commands/import_export/import_export_commands.hpp"
#include "commands/import_export/import_export_errors.hpp"
#include "commands/import_export/print_page.hpp"
#include "ferlune/markdown_to_docx.hpp"
#include "services/file_system/file_io.hpp"
#include "services/file_system/file_save.hpp"
#include "services/file_system/path_text.hpp"
#include "services/file_system/workspace_guard.hpp"

namespace tessoly {
namespace {

namespace errors = import_export_errors;

const platform::FileFilter kHtmlFilter{"HTML Files", {"html"}};
const platform::FileFilter kWordFilter{"Word Document", {"docx"}};

AppResult<nlohmann::ordered_json> save_chosen(App& app, const std::string& chosen, std::string_view bytes) {
  if (auto written = save_chosen_file(app, chosen, bytes); !written) return fail(std::move(written).error());
  return nlohmann::ordered_json(chosen);
}

AppResult<nlohmann::ordered_json> export_html(App& app, const Args& args) {
  auto content = args.text("content");
  if (!content) return fail_with(std::move(content));
  auto default_name = args.text("defaultName");
  if (!default_name) return fail_with(std::move(default_name));

  const auto chosen = app.dialogs.pick_save_file(kHtmlFilter, *default_name);
  if (!chosen) return nlohmann::ordered_json(nullptr);
  return save_chosen(app, *chosen, *content);
}

AppResult<nlohmann::ordered_json> export_docx(App& app, const Args& args) {
  auto markdown = args.text("markdownContent");
  if (!markdown) return fail_with(std::move(markdown));
  auto default_name = args.text("defaultName");
  if (!default_name) return fail_with(std::move(default_name));
  auto images_value = args.array("images");
  if (!images_value) return fail_with(std::move(images_value));
  auto images = parse_export_images(*images_value);
  if (!images) return fail_with(std::move(images));

  const auto chosen = app.dialogs.pick_save_file(kWordFilter, *default_name);
  if (!chosen) return nlohmann::ordered_json(nullptr);
  auto document = ferlune::markdown_to_docx(*markdown, *images);
  if (!document) return fail(AppError::message(document.error().display_text()));
  return save_chosen(app, *chosen, *document);
}

// One folder per run, readable by this user only, so no other account can swap or read the
// printable pages.
AppResult<std::string> private_print_folder() {
  static std::mutex mutex;
  static std::optional<std::string> folder;
  std::lock_guard lock(mutex);
  if (folder) return *folder;
  std::error_code error;
  const auto base = std::filesystem::temp_directory_path(error);
  if (error) return fail(AppError::io(error));
  std::string pattern = join_path(base.string(), "tessoly-print-XXXXXX");
  if (!::mkdtemp(pattern.data())) return fail(last_os_error());
  folder = pattern;
  return *folder;
}

// The printable page is this user's alone.
constexpr mode_t kPrivatePageMode = 0600;

// Creates or replaces the page, never through a link; the browser never finds half a page.
AppStatus write_private_file(const std::string& path, std::string_view text) {
  SaveOptions options;
  options.new_file_mode = kPrivatePageMode;
  // An existing page of ours keeps whatever mode it had otherwise.
  options.exact_mode = kPrivatePageMode;
  return save_file(path, text, options);
}

AppResult<nlohmann::ordered_json> export_pdf(App& app, const Args& args) {
  auto html = args.text("htmlContent");
  if (!html) return fail_with(std::move(html));
  auto default_name = args.text("defaultName");
  if (!default_name) return fail_with(std::move(default_name));

  auto folder = private_print_folder();
  if (!folder) return fail_with(std::move(folder));
  const std::string page_path = join_path(*folder, print_page_name(*default_name));
  if (auto written = write_private_file(page_path, with_print_script(*html)); !written) {
    return fail(std::move(written).error());
  }
  if (auto opened = app.opener.open_uri(file_uri(page_path)); !opened) return fail(errors::browser_failed(opened.error()));
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

void register_export_commands(CommandTable& table) {
  table.add("export_html", export_html);
  table.add("export_docx", export_docx);
  table.add("export_pdf", export_pdf);
}

}  // namespace tessoly
