/*
 * Registers the import and export commands, with PDF import between them when TESSOLY_WITH_PDF is
 * set.
 */
#include "commands/import_export/import_export_commands.hpp"

#include "commands/families.hpp"

namespace tessoly {

void register_import_export_commands(CommandTable& table) {
  register_import_commands(table);
#if TESSOLY_WITH_PDF
  register_pdf_import_command(table);
#endif
  register_export_commands(table);
}

}  // namespace tessoly
