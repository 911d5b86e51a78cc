#pragma once
// One registration function per command family.

namespace tessoly {

class CommandTable;

void register_file_commands(CommandTable& table);      // commands/file
void register_folder_commands(CommandTable& table);    // commands/folder
void register_search_commands(CommandTable& table);    // commands/search
void register_shell_commands(CommandTable& table);     // commands/shell
void register_font_commands(CommandTable& table);      // commands/fonts
void register_settings_commands(CommandTable& table);  // commands/settings
void register_gist_commands(CommandTable& table);      // commands/gist
void register_import_export_commands(CommandTable& table);  // commands/import_export
void register_unsaved_commands(CommandTable& table);   // commands/unsaved

}  // namespace tessoly
