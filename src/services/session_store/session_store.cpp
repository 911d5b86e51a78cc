/*
 * Maps the session record to and from JSON through one declarative schema, so reading and writing
 * share the same key names and rules. Text from the file and values from a command reach that
 * schema by separate entries, and loading turns a failure into a default session plus a log line.
 * Saving resolves the path first, then hands the ordered record to the shared file writer. The
 * functions keep no state between calls; what one run leaves for the next is in the file.
 */
#include "services/session_store/session_store.hpp"

#include "core/log.hpp"
#include "services/stored_record/record_schema.hpp"
#include "services/stored_record/stored_file.hpp"

namespace tessoly {
namespace {

using namespace stored_record;

constexpr const char* kLogTarget = "tessoly::services::session_store";

// Both keys are required, so one tab lacking scrollTop rejects the whole session, not just that
// tab.
constexpr auto kTabSchema = record_schema(
    field("filePath", &TabInfo::file_path),
    field("scrollTop", &TabInfo::scroll_top));

constexpr auto kGistTabSchema = record_schema(
    field("gistId", &GistTabInfo::gist_id),
    field("filename", &GistTabInfo::filename),
    field("scrollTop", &GistTabInfo::scroll_top));

// Absent paths are written as null.
constexpr auto kSessionSchema = record_schema(
    field("lastFolder", &SessionState::last_folder, Presence::Defaulted),
    field("lastFile", &SessionState::last_file, Presence::Defaulted),
    field("viewMode", &SessionState::view_mode),
    field("expandedDirs", &SessionState::expanded_dirs),
    field("sidebarMode", &SessionState::sidebar_mode),
    field("flatSortOrder", &SessionState::flat_sort_order),
    field("openTabs", &SessionState::open_tabs, Presence::Defaulted, list_of_records(kTabSchema)),
    field("activeTabIndex", &SessionState::active_tab_index, Presence::Defaulted),
    field("sidebarSource", &SessionState::sidebar_source, Presence::Defaulted),
    field("gistExpandedIds", &SessionState::gist_expanded_ids, Presence::Defaulted),
    field("openGistTabs", &SessionState::open_gist_tabs, Presence::Defaulted, list_of_records(kGistTabSchema)),
    field("activeGistTabIndex", &SessionState::active_gist_tab_index, Presence::Defaulted),
    field("showEmptyFolders", &SessionState::show_empty_folders, Presence::Defaulted));

}  // namespace

Result<std::filesystem::path, std::string> session_path(const platform::AppDataDir& dirs) {
  return dirs.file(kSessionFileName);
}

Result<SessionState, std::string> parse_session(std::string_view text) { return read_record_text(text, kSessionSchema); }

Result<SessionState, std::string> read_session_record(const nlohmann::json& value) {
  return kSessionSchema.read(argument_node(value));
}

SessionState load_session(const platform::AppDataDir& dirs) {
  // The rejection line tells why the session was lost.
  return load_or_default<SessionState>(
      session_path(dirs), parse_session, log::target(kLogTarget),
      {"No session file found, using defaults", "Session file {} is not valid ({}), using defaults"});
}

// Keys come out in the order of the schema's fields, so moving a field there changes the layout of
// the saved file.
nlohmann::ordered_json to_ordered_json(const SessionState& session) { return kSessionSchema.write(session); }

Status<std::string> save_session(const platform::AppDataDir& dirs, const SessionState& session) {
  auto path = session_path(dirs);
  // An unknown data folder ends the save here, before the record is built.
  if (!path) return fail(std::move(path.error()));
  return save_json_record(*path, to_ordered_json(session));
}

}  // namespace tessoly
