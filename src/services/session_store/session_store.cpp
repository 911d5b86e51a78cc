#include "services/session_store/session_store.hpp"

#include "core/log.hpp"
#include "services/stored_record/record_reader.hpp"
#include "services/stored_record/stored_file.hpp"

namespace tessoly {
namespace {

using namespace stored_record;

constexpr const char* kLogTarget = "tessoly::services::session_store";

ReadResult<TabInfo> read_tab_info(const JsonNode& node) {
  TabInfo tab;
  ObjectReader fields(node);
  fields.required("filePath", tab.file_path, read_text);
  fields.required("scrollTop", tab.scroll_top, read_number);
  return fields.finish(std::move(tab));
}

ReadResult<GistTabInfo> read_gist_tab_info(const JsonNode& node) {
  GistTabInfo tab;
  ObjectReader fields(node);
  fields.required("gistId", tab.gist_id, read_text);
  fields.required("filename", tab.filename, read_text);
  fields.required("scrollTop", tab.scroll_top, read_number);
  return fields.finish(std::move(tab));
}

ReadResult<SessionState> read_session(const JsonNode& node) {
  SessionState session;
  ObjectReader fields(node);
  fields.optional("lastFolder", session.last_folder, read_nullable_text);
  fields.optional("lastFile", session.last_file, read_nullable_text);
  fields.required("viewMode", session.view_mode, read_text);
  fields.required("expandedDirs", session.expanded_dirs, read_text_list);
  fields.required("sidebarMode", session.sidebar_mode, read_text);
  fields.required("flatSortOrder", session.flat_sort_order, read_text);
  fields.optional("openTabs", session.open_tabs, list_of(read_tab_info));
  fields.optional("activeTabIndex", session.active_tab_index, read_u64);
  fields.optional("sidebarSource", session.sidebar_source, read_text);
  fields.optional("gistExpandedIds", session.gist_expanded_ids, read_text_list);
  fields.optional("openGistTabs", session.open_gist_tabs, list_of(read_gist_tab_info));
  fields.optional("activeGistTabIndex", session.active_gist_tab_index, read_u64);
  fields.optional("showEmptyFolders", session.show_empty_folders, read_flag);
  return fields.finish(std::move(session));
}

nlohmann::ordered_json nullable(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json to_ordered_json(const TabInfo& tab) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["filePath"] = tab.file_path;
  record["scrollTop"] = tab.scroll_top;
  return record;
}

nlohmann::ordered_json to_ordered_json(const GistTabInfo& tab) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["gistId"] = tab.gist_id;
  record["filename"] = tab.filename;
  record["scrollTop"] = tab.scroll_top;
  return record;
}

template <class T>
nlohmann::ordered_json list_to_json(const std::vector<T>& items) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& item : items) list.push_back(to_ordered_json(item));
  return list;
}

nlohmann::ordered_json text_list_to_json(const std::vector<std::string>& items) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& item : items) list.push_back(item);
  return list;
}

}  // namespace

Result<std::filesystem::path, std::string> session_path(const platform::AppDataDir& dirs) {
  return dirs.file(kSessionFileName);
}

Result<SessionState, std::string> parse_session(std::string_view text) { return read_record_text(text, read_session); }

Result<SessionState, std::string> read_session_record(const nlohmann::json& value) {
  return read_session(argument_node(value));
}

SessionState load_session(const platform::AppDataDir& dirs) {
  // The rejection line tells why the session was lost.
  return load_or_default<SessionState>(
      session_path(dirs), parse_session, log::target(kLogTarget),
      {"No session file found, using defaults", "Session file {} is not valid ({}), using defaults"});
}

nlohmann::ordered_json to_ordered_json(const SessionState& session) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["lastFolder"] = nullable(session.last_folder);
  record["lastFile"] = nullable(session.last_file);
  record["viewMode"] = session.view_mode;
  record["expandedDirs"] = text_list_to_json(session.expanded_dirs);
  record["sidebarMode"] = session.sidebar_mode;
  record["flatSortOrder"] = session.flat_sort_order;
  record["openTabs"] = list_to_json(session.open_tabs);
  record["activeTabIndex"] = session.active_tab_index;
  record["sidebarSource"] = session.sidebar_source;
  record["gistExpandedIds"] = text_list_to_json(session.gist_expanded_ids);
  record["openGistTabs"] = list_to_json(session.open_gist_tabs);
  record["activeGistTabIndex"] = session.active_gist_tab_index;
  record["showEmptyFolders"] = session.show_empty_folders;
  return record;
}

Status<std::string> save_session(const platform::AppDataDir& dirs, const SessionState& session) {
  auto path = session_path(dirs);
  if (!path) return fail(std::move(path.error()));
  return save_json_record(*path, to_ordered_json(session));
}

}  // namespace tessoly
