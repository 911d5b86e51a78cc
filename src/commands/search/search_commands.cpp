// search_folder: the search-in-files panel's query over the files of the page's tree.

#include "commands/command_table.hpp"
#include "commands/families.hpp"
#include "services/search/search.hpp"

namespace tessoly {
namespace {

AppResult<nlohmann::ordered_json> search_folder(App& app, const Args& args) {
  auto file_paths = args.text_list("filePaths");
  if (!file_paths) return fail(std::move(file_paths).error());
  auto query = args.text("query");
  if (!query) return fail(std::move(query).error());
  return to_json(search_files(app.state.current_folder.get(), *file_paths, *query));
}

}  // namespace

void register_search_commands(CommandTable& table) { table.add("search_folder", search_folder); }

}  // namespace tessoly
