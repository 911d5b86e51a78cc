#pragma once
// "session.json": the page's working state between runs. The back end only stores and
// returns it; each save replaces the whole file and nothing is merged.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "platform/app_data_dir.hpp"

namespace tessoly {

// An open file tab; `scroll_top` is the editor's top visible line.
struct TabInfo {
  std::string file_path;
  double scroll_top = 0;
  bool operator==(const TabInfo&) const = default;
};

struct GistTabInfo {
  std::string gist_id;
  std::string filename;
  double scroll_top = 0;
  bool operator==(const GistTabInfo&) const = default;
};

struct SessionState {
  std::optional<std::string> last_folder;
  std::optional<std::string> last_file;
  std::string view_mode = "edit";
  std::vector<std::string> expanded_dirs;
  std::string sidebar_mode = "tree";
  std::string flat_sort_order = "name";
  std::vector<TabInfo> open_tabs;
  std::uint64_t active_tab_index = 0;
  std::string sidebar_source = "local";
  std::vector<std::string> gist_expanded_ids;
  std::vector<GistTabInfo> open_gist_tabs;
  std::uint64_t active_gist_tab_index = 0;
  bool show_empty_folders = true;
  bool operator==(const SessionState&) const = default;
};

inline constexpr const char* kSessionFileName = "session.json";

// The path of "session.json"; fails when the application data folder is unknown.
Result<std::filesystem::path, std::string> session_path(const platform::AppDataDir& dirs);

// The stored session, or the defaults when the file is missing, unreadable or invalid.
SessionState load_session(const platform::AppDataDir& dirs);

// Reads a session record from a stored file's text; the fault's description on failure.
Result<SessionState, std::string> parse_session(std::string_view text);
// The same rules for a value already parsed (a command argument).
Result<SessionState, std::string> read_session_record(const nlohmann::json& value);

// All thirteen keys in their fixed order, absent paths as null.
nlohmann::ordered_json to_ordered_json(const SessionState& session);

// Replaces "session.json" with `session`; the failure's text otherwise.
Status<std::string> save_session(const platform::AppDataDir& dirs, const SessionState& session);

}  // namespace tessoly
