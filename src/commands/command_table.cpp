/*
 * Gathers the commands of all families into one table that is searched by name. Each registration
 * takes its run setting from kCommandNames, so a command has to be listed there before a family
 * can register it.
 */
#include "commands/command_table.hpp"

#include <algorithm>
#include <stdexcept>

#include "commands/families.hpp"

namespace tessoly {

namespace {

Runs runs_of(std::string_view name) {
  auto known = std::find_if(kCommandNames.begin(), kCommandNames.end(),
                            [&](const CommandName& entry) { return entry.name == name; });
  // A wrong name throws while the table is being built, not when the command is first called.
  if (known == kCommandNames.end()) throw std::logic_error("unknown command registered: " + std::string(name));
  return known->runs;
}

}  // namespace

void CommandTable::add(std::string_view name, CommandBody body) {
  // A command has one of its two bodies set and the other empty; add fills the first, add_written
  // the second. A name registered again replaces the earlier entry.
  commands_[std::string(name)] = Command{runs_of(name), std::move(body), {}};
}

void CommandTable::add_written(std::string_view name, WrittenCommandBody body) {
  commands_[std::string(name)] = Command{runs_of(name), {}, std::move(body)};
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  // Points into the table, or is null for an unknown name.
  return it == commands_.end() ? nullptr : &it->second;
}

CommandTable build_command_table() {
  CommandTable table;
  register_file_commands(table);
  register_folder_commands(table);
  register_search_commands(table);
  register_shell_commands(table);
  register_font_commands(table);
  register_settings_commands(table);
  register_gist_commands(table);
  register_import_export_commands(table);
  register_unsaved_commands(table);
  return table;
}

}  // namespace tessoly
