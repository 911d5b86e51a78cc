// The PDF import: a picked PDF converted by the PDF library into a new Markdown file.

#include <veltrane/log.hpp>
#include <veltrane/pdf_to_markdown.hpp>

#include "commands/command_table.hpp"
#include "commands/import_export/document_import.hpp"
#include "commands/import_export/import_export_commands.hpp"
#include "commands/import_export/import_export_errors.hpp"
#include "core/log.hpp"

namespace tessoly {
namespace {

const platform::FileFilter kPdfFilter{"PDF Document", {"pdf"}};

// The PDF library places no pictures in its Markdown, so there are none to write.
AppResult<ImportedDocument> pdf_to_markdown(const std::string& bytes, std::string_view) {
  auto converted = veltrane::pdf_to_markdown(bytes);
  if (!converted) return fail(import_export_errors::pdf_parsing_failed(converted.error().display_text()));
  return ImportedDocument{std::move(converted).value(), {}};
}

// PDF input has no size limit of its own.
const DocumentImport kPdfImport{kPdfFilter, std::nullopt, nullptr, pdf_to_markdown};

AppResult<nlohmann::ordered_json> import_pdf(App& app, const Args&) { return import_document(app, kPdfImport); }

}  // namespace

void register_pdf_import_command(CommandTable& table) { table.add("import_pdf", import_pdf); }

void forward_pdf_log() {
  veltrane::set_log_sink([](veltrane::LogLevel level, std::string_view target, std::string_view message) {
    auto& logger = log::target(target);
    if (level == veltrane::LogLevel::Warn) logger.warn("{}", message);
    else logger.debug("{}", message);
  });
}

}  // namespace tessoly
