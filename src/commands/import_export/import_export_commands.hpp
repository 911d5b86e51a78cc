#pragma once
// The two halves of register_import_export_commands (commands/families.hpp).

namespace tessoly {

class CommandTable;

void register_import_commands(CommandTable& table);
void register_export_commands(CommandTable& table);

}  // namespace tessoly
