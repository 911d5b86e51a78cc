#pragma once
// The two halves of register_import_export_commands (commands/families.hpp).

namespace tessoly {

class CommandTable;

void register_import_commands(CommandTable& table);
void register_export_commands(CommandTable& table);
void register_pdf_import_command(CommandTable& table);

// Sends the PDF library's debug and warning lines to the process logger under their own
// targets. Called once at start-up, after the logger is installed.
void forward_pdf_log();

}  // namespace tessoly
