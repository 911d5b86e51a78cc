// search_folder: the search-in-files panel's query over the files of the page's tree.

#include <chrono>

#include "commands/command_table.hpp"
#include "commands/families.hpp"
#include "core/log.hpp"
#include "services/search/search.hpp"

namespace tessoly {
namespace {

double ms_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

AppResult<nlohmann::ordered_json> search_folder(App& app, const Args& args) {
  const auto started = std::chrono::steady_clock::now();
  auto file_paths = args.text_list("filePaths");
  if (!file_paths) return fail(std::move(file_paths).error());
  auto query = args.text("query");
  if (!query) return fail(std::move(query).error());
  const auto read = std::chrono::steady_clock::now();
  const std::vector<SearchMatch> matches = search_files(app.state.current_folder.get(), *file_paths, *query);
  const auto searched = std::chrono::steady_clock::now();
  nlohmann::ordered_json answer = to_json(matches);
  // Where a search's time goes in the back end; the rest of what the page waits is the bridge.
  log::target("tessoly::commands::search")
      .debug("Searched {} files: arguments {:.1f} ms, search {:.1f} ms, answer {:.1f} ms ({} hits)", file_paths->size(),
             ms_between(started, read), ms_between(read, searched), ms_between(searched, std::chrono::steady_clock::now()),
             matches.size());
  return answer;
}

}  // namespace

void register_search_commands(CommandTable& table) { table.add("search_folder", search_folder); }

}  // namespace tessoly
