#include "veltrane/parser.hpp"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <exception>

#include "parser/qpdf_access.hpp"
#include "parser/unicode_text.hpp"
#include "veltrane/log.hpp"
#include "veltrane/metadata.hpp"
#include "veltrane/structure.hpp"
#include "veltrane/text_spans.hpp"

namespace veltrane {
namespace {

constexpr std::string_view LOG_TARGET = "veltrane::parser::pdf_parser";
constexpr std::size_t PREVIEW_CHARACTERS = 50;
constexpr std::uint8_t MAX_HEADING_LEVEL = 6;

std::string format_line(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string line;
  auto value = values.begin();
  for (std::size_t index = 0; index < pattern.size(); ++index) {
    if (pattern.substr(index, 2) == "{}" && value != values.end()) {
      line += *value++;
      ++index;
    } else {
      line += pattern[index];
    }
  }
  return line;
}

std::string preview_of(std::string_view text) {
  std::string preview;
  std::size_t characters = 0;
  for (const char32_t c : unicode::code_points(text)) {
    if (characters++ == PREVIEW_CHARACTERS) break;
    unicode::append_utf8(preview, c);
  }
  return preview;
}

// A MediaBox element: an integer or a real; anything else gives the fallback.
float box_number(QPDFObjectHandle element, float fallback) {
  if (element.isIndirect()) return fallback;
  if (element.isInteger()) return static_cast<float>(element.getIntValue());
  if (element.isReal()) return static_cast<float>(element.getNumericValue());
  return fallback;
}

// The page's own MediaBox, written in place; the parents' is not looked up.
void read_page_size(const DocumentBackend& backend, ObjectId id, Page& page) {
  try {
    QPDFObjectHandle object = backend.reader().getObjectByID(static_cast<int>(id.number), id.generation);
    QPDFObjectHandle box = entry_of(object, "MediaBox");
    if (box.isIndirect() || !box.isArray() || box.getArrayNItems() < 4) return;
    page.width = box_number(box.getArrayItem(2), DEFAULT_PAGE_WIDTH);
    page.height = box_number(box.getArrayItem(3), DEFAULT_PAGE_HEIGHT);
  } catch (const std::exception&) {
    page.width = DEFAULT_PAGE_WIDTH;
    page.height = DEFAULT_PAGE_HEIGHT;
  }
}

// The tables found within one column and the column's remaining spans, in extraction order.
struct ColumnContent {
  std::vector<PlacedBlock> tables;
  std::vector<TextSpan> text;
};

ColumnContent detect_column_tables(std::vector<TextSpan> spans) {
  ColumnContent content;
  const TableDetection detection = detect_tables(spans, PARSE_TABLE_CONFIG);
  for (const TableRegion& region : detection.regions) content.tables.push_back({region.top, build_table(region)});
  for (std::size_t index = 0; index < spans.size(); ++index) {
    if (!detection.consumed.contains(index)) content.text.push_back(std::move(spans[index]));
  }
  return content;
}

// Two columns of prose make two table columns at most, so a table of more columns is looked for
// over the whole page first: the wide gap between two of a sheet's columns would otherwise cut
// it into two text columns, neither of which holds the table.
constexpr std::size_t MIN_PAGE_WIDE_TABLE_COLUMNS = 3;

// The page's tables when every table found over the whole page is that wide, else none (and
// the spans untouched).
ColumnContent detect_page_wide_tables(std::vector<TextSpan> spans) {
  const TableDetection detection = detect_tables(spans, PARSE_TABLE_CONFIG);
  const bool all_wide = !detection.regions.empty() && std::all_of(detection.regions.begin(), detection.regions.end(), [](const TableRegion& region) {
    return region.column_edges.size() >= MIN_PAGE_WIDE_TABLE_COLUMNS;
  });
  ColumnContent content;
  if (!all_wide) {
    content.text = std::move(spans);
    return content;
  }
  for (const TableRegion& region : detection.regions) content.tables.push_back({region.top, build_table(region)});
  for (std::size_t index = 0; index < spans.size(); ++index) {
    if (!detection.consumed.contains(index)) content.text.push_back(std::move(spans[index]));
  }
  return content;
}

// The page's columns with their tables and lines: besides the page-wide tables, tables are
// looked for within each column, so that two columns of prose are never read as a two-column
// table. None for a page without text.
Result<std::optional<PageText>> page_text(const PdfBackend& backend, std::uint32_t page_number) {
  Result<std::vector<TextSpan>> spans = extract_page_spans(backend, page_number);
  if (!spans) return spans.error();
  if (spans->empty()) return std::optional<PageText>{};
  ColumnContent page_wide = detect_page_wide_tables(std::move(spans).value());
  std::vector<std::vector<TextSpan>> by_column = split_into_columns(std::move(page_wide.text));
  const bool two_columns = by_column.size() > 1;
  PageText page;
  page.number = page_number;
  std::size_t tables = page_wide.tables.size();
  for (std::vector<TextSpan>& spans_of_column : by_column) {
    ColumnContent content = detect_column_tables(std::move(spans_of_column));
    tables += content.tables.size();
    // The page-wide tables stand among the first column's blocks, by height.
    if (page.columns.empty()) {
      for (PlacedBlock& table : page_wide.tables) content.tables.push_back(std::move(table));
    }
    std::vector<TextLine> lines =
        two_columns ? group_spans_into_lines(std::move(content.text)) : detect_columns(std::move(content.text));
    page.columns.push_back(column_text(std::move(lines), std::move(content.tables)));
  }
  if (page.columns.empty() && !page_wide.tables.empty()) page.columns.push_back(column_text({}, std::move(page_wide.tables)));
  if (tables > 0) {
    log_line(LogLevel::Debug, LOG_TARGET,
             format_line("Detected {} tables on page {}", {std::to_string(tables), std::to_string(page_number)}));
  }
  return std::optional<PageText>{std::move(page)};
}

void log_blocks(const std::vector<Block>& blocks) {
  const bool has_tables = std::any_of(blocks.begin(), blocks.end(), [](const Block& block) { return std::holds_alternative<Table>(block); });
  if (has_tables) return;
  for (const Block& block : blocks) {
    const auto* text = std::get_if<TextBlock>(&block);
    if (text == nullptr || text->inlines.empty()) continue;
    const auto* run = std::get_if<InlineText>(&text->inlines.front());
    const BlockType type = text->heading_level ? BlockType::Heading : BlockType::Paragraph;
    log_line(LogLevel::Debug, LOG_TARGET,
             format_line("Block type: {}, heading_level: {}, text preview: {}",
                         {block_type_name(type), std::to_string(text->heading_level.value_or(0)), preview_of(run ? run->text : "")}));
  }
}

// The pages with text, measured and marked over the whole document, then turned into blocks; a
// paragraph that runs on from one page to the next becomes one.
void build_text_pages(std::vector<Page>& pages, std::vector<std::pair<std::size_t, PageText>>& texts,
                      const std::optional<std::vector<OutlineItem>>& outline) {
  std::vector<PageText> all;
  for (auto& [index, text] : texts) all.push_back(std::move(text));
  const DocumentStyle style = measure_style(all);
  mark_running_lines(all, style);
  mark_special_lines(all, style);
  mark_headings(all, style, outline);
  std::vector<Block>* previous = nullptr;
  for (std::size_t position = 0; position < all.size(); ++position) {
    std::vector<Block> blocks = page_structure_blocks(all[position], style);
    all[position] = PageText{};
    log_blocks(blocks);
    if (previous != nullptr) merge_continued(*previous, blocks);
    Page& page = pages[texts[position].first];
    page.blocks = std::move(blocks);
    if (!page.blocks.empty()) previous = &page.blocks;
  }
}

}  // namespace

std::string join_lines_text(const std::vector<TextLine>& lines) {
  std::string text;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (index > 0) text += ' ';
    text += join_line_spans(lines[index].spans);
  }
  return text;
}

std::optional<PdfError> extract_page_plain_text(const PdfBackend& backend, bool skip_failed_pages,
                                                std::vector<Block>& blocks, std::uint32_t page_number) {
  Result<std::vector<TextSpan>> spans = extract_page_spans(backend, page_number);
  if (!spans) {
    if (!skip_failed_pages) return spans.error();
    log_line(LogLevel::Warn, LOG_TARGET,
             format_line("Failed to extract text from page {}: {}", {std::to_string(page_number), spans.error().display_text()}));
    return std::nullopt;
  }
  std::string text;
  if (!spans->empty()) {
    const std::vector<TextLine> lines = detect_columns(std::move(spans).value());
    for (std::size_t index = 0; index < lines.size(); ++index) {
      if (index > 0) text += '\n';
      text += join_line_spans(lines[index].spans);
    }
  }
  if (!unicode::trim_white_space(text).empty()) blocks.emplace_back(plain_text_block(std::move(text)));
  return std::nullopt;
}

Result<PdfDocument> parse_document(const DocumentBackend& backend, const ParseOptions& options) {
  PdfDocument document;
  read_metadata(backend, document);
  document.outline = read_outline(backend);
  const bool structure_only = options.mode == STRUCTURE_ONLY_MODE;
  std::vector<std::pair<std::size_t, PageText>> texts;  // by index into the pages
  for (const auto& [number, id] : backend.pages()) {
    if (!options.pages.contains(number)) continue;
    Page page;
    page.number = number;
    read_page_size(backend, id, page);
    if (!structure_only) {
      Result<std::optional<PageText>> text = page_text(backend, number);
      if (text && *text) {
        texts.emplace_back(document.pages.size(), std::move(**text));
      } else if (std::optional<PdfError> error = extract_page_plain_text(backend, options.skip_failed_pages, page.blocks, number)) {
        return *error;
      }
    }
    document.pages.push_back(std::move(page));
  }
  build_text_pages(document.pages, texts, document.outline);
  if (options.extract_images && !structure_only) document.images = collect_images(backend);
  return document;
}

}  // namespace veltrane
