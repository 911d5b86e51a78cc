/*
 * Picks a converter by file extension and returns Markdown plus plain text, or an error.
 * convert_bytes is the entry: it normalizes the extension, tests the size limit, turns away the
 * refused extension, and then tries the table of source-code extensions before the registry of
 * document converters. Source code is decoded and put in a fenced block here, while other formats
 * go to the first registered converter that accepts them. Successful results from both routes pass
 * through check_strict, which can turn a warning into an error.
 */
#include <array>
#include <memory>

#include "converter/messages.hpp"
#include "converter/unicode_text.hpp"
#include "tovrel/docx.hpp"
#include "tovrel/images.hpp"
#include "tovrel/markdown_writer.hpp"
#include "tovrel/office.hpp"
#include "tovrel/text_decoding.hpp"
#include "tovrel/text_formats.hpp"
#include "tovrel/tovrel.hpp"

namespace tovrel {

namespace {

struct FenceLanguage {
  std::string_view extension;
  std::string_view language;
};

// Keys are lower case without a dot, as normalize_extension yields them. An extension listed here
// never reaches the registry, since convert_bytes looks here first. The array size must grow with
// each added row.
constexpr std::array<FenceLanguage, 53> FENCE_LANGUAGES = {{
    {"c", "c"},          {"h", "c"},           {"cpp", "cpp"},      {"cc", "cpp"},
    {"cxx", "cpp"},      {"hpp", "cpp"},       {"hxx", "cpp"},      {"hh", "cpp"},
    {"py", "python"},    {"pyw", "python"},    {"js", "javascript"}, {"mjs", "javascript"},
    {"cjs", "javascript"}, {"jsx", "jsx"},     {"ts", "typescript"}, {"mts", "typescript"},
    {"cts", "typescript"}, {"tsx", "tsx"},     {"rs", "rust"},      {"go", "go"},
    {"java", "java"},    {"kt", "kotlin"},     {"kts", "kotlin"},   {"rb", "ruby"},
    {"swift", "swift"},  {"cs", "csharp"},     {"php", "php"},      {"sh", "bash"},
    {"bash", "bash"},    {"zsh", "bash"},      {"fish", "bash"},    {"pl", "perl"},
    {"pm", "perl"},      {"lua", "lua"},       {"r", "r"},          {"scala", "scala"},
    {"dart", "dart"},    {"ex", "elixir"},     {"exs", "elixir"},   {"erl", "erlang"},
    {"hs", "haskell"},   {"ml", "ocaml"},      {"mli", "ocaml"},    {"sql", "sql"},
    {"m", "objectivec"}, {"mm", "objectivec"}, {"zig", "zig"},      {"nim", "nim"},
    {"v", "v"},          {"groovy", "groovy"}, {"ps1", "powershell"}, {"bat", "batch"},
    {"cmd", "batch"},
}};

constexpr std::string_view REFUSED_EXTENSION = "pdf";

// In lookup order. Formats not converted yet stay out of it, so their extensions are answered
// as unsupported.
std::vector<std::unique_ptr<Converter>> build_registry() {
  std::vector<std::unique_ptr<Converter>> registry;
  registry.push_back(std::make_unique<DocxConverter>());
  registry.push_back(std::make_unique<PptxConverter>());
  registry.push_back(std::make_unique<XlsxConverter>());
  // Text formats.
  registry.push_back(std::make_unique<IpynbConverter>());
  registry.push_back(std::make_unique<JsonConverter>());
  registry.push_back(std::make_unique<XmlConverter>());
  registry.push_back(std::make_unique<CsvConverter>());
  registry.push_back(std::make_unique<HtmlConverter>());
  registry.push_back(std::make_unique<ImageConverter>());
  registry.push_back(std::make_unique<PlainTextConverter>());
  return registry;
}

ConversionResult convert_source_file(ByteView data, std::string_view language) {
  DecodedText decoded = decode_text(data);
  // A view into decoded.text, so decoded has to stay alive and unchanged until both outputs are
  // built. Trimming the end lets each output finish with exactly one newline of its own.
  const std::string_view code = text::trim_trailing_whitespace(decoded.text);
  ConversionResult result;
  result.markdown = fenced_code_block(language, code) + "\n";
  result.plain_text = std::string(code) + "\n";
  if (decoded.warning) result.warnings.push_back(std::move(*decoded.warning));
  return result;
}

}  // namespace

// Compares exactly, so "PY" finds nothing while "py" gives "python"; callers normalize first. The
// returned view refers to a string literal and stays valid.
std::optional<std::string_view> code_fence_language(std::string_view extension) {
  for (const FenceLanguage& entry : FENCE_LANGUAGES) {
    if (entry.extension == extension) return entry.language;
  }
  return std::nullopt;
}

std::string normalize_extension(std::string_view extension) {
  // Whitespace goes before the dots, so " ..Py " becomes "py". An input of dots alone becomes
  // empty.
  std::string_view trimmed = text::trim_whitespace(extension);
  while (trimmed.starts_with('.')) trimmed.remove_prefix(1);
  return text::ascii_lowercase(trimmed);
}

Result<ConversionResult> convert_bytes(ByteView data, std::string_view extension,
                                       const ConversionOptions& options) {
  const std::string normalized = normalize_extension(extension);
  // Tested before any decoding or parsing, so oversized input costs no conversion work. Input of
  // exactly max_input_bytes still passes.
  if (data.size() > options.max_input_bytes) {
    return ConvertError::input_too_large(data.size(), options.max_input_bytes);
  }
  if (normalized == REFUSED_EXTENSION) {
    return ConvertError::unsupported_format_with_reason(normalized,
                                                        std::string(messages::PDF_REFUSAL_REASON));
  }
  if (std::optional<std::string_view> language = code_fence_language(normalized)) {
    return check_strict(convert_source_file(data, *language), options.strict);
  }
  // The registry is built anew for each call and lives until the loop ends. The first converter to
  // accept the extension settles the outcome: its error is returned as it is, and no later
  // converter is tried.
  for (const std::unique_ptr<Converter>& converter : build_registry()) {
    if (!converter->can_convert(normalized)) continue;
    Result<ConversionResult> converted = converter->convert(data, options);
    if (!converted) return converted;
    return check_strict(std::move(converted).value(), options.strict);
  }
  return ConvertError::unsupported_format(normalized);
}

// In strict mode a single warning discards the whole converted result. With three warnings, only
// the first is reported in the error.
Result<ConversionResult> check_strict(ConversionResult result, bool strict) {
  if (!strict || result.warnings.empty()) return result;
  const ConversionWarning& first = result.warnings.front();
  return ConvertError::malformed_document(messages::strict_mode_warning(
      warning_code_name(first.code), first.message,
      first.location ? &*first.location : nullptr));
}

}  // namespace tovrel
