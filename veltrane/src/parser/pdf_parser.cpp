#include "veltrane/parser.hpp"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <exception>

#include "parser/qpdf_access.hpp"
#include "parser/unicode_text.hpp"
#include "veltrane/log.hpp"
#include "veltrane/metadata.hpp"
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

struct PageElement {
  float y = 0;
  Block block;
};

Block text_block_of(const LayoutBlock& block, std::string text) {
  if (block.block_type != BlockType::Heading) return plain_text_block(std::move(text));
  const std::uint8_t level = std::clamp<std::uint8_t>(block.heading_level, 1, MAX_HEADING_LEVEL);
  return heading_block(std::move(text), level);
}

// The tables found within one column and the column's remaining spans, in extraction order.
struct ColumnContent {
  std::vector<PageElement> tables;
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

// Text blocks of a column's lines, as page elements in paragraph order.
std::vector<PageElement> text_elements(std::vector<TextLine> lines, const FontSizeStats& stats, bool log_blocks) {
  classify_heading_lines(lines, stats);
  std::vector<PageElement> elements;
  for (LayoutBlock& block : group_lines_into_paragraphs(std::move(lines))) {
    if (block.lines.empty()) continue;
    std::string text = join_lines_text(block.lines);
    if (unicode::trim_white_space(text).empty()) continue;
    if (log_blocks) {
      log_line(LogLevel::Debug, LOG_TARGET,
               format_line("Block type: {}, heading_level: {}, text preview: {}",
                           {block_type_name(block.block_type), std::to_string(block.heading_level), preview_of(text)}));
    }
    const float y = block.lines.front().y;
    elements.push_back({y, text_block_of(block, std::move(text))});
  }
  return elements;
}

// The page's blocks: tables are looked for within each column, so that two columns of prose
// are never read as a two-column table, and column 0's blocks come before column 1's.
Result<std::vector<Block>> page_blocks(const PdfBackend& backend, std::uint32_t page_number) {
  Result<std::vector<TextSpan>> spans = extract_page_spans(backend, page_number);
  if (!spans) return spans.error();
  std::vector<Block> blocks;
  if (spans->empty()) return blocks;
  std::vector<std::vector<TextSpan>> by_column = split_into_columns(std::move(spans).value());
  const bool two_columns = by_column.size() > 1;
  std::vector<ColumnContent> columns;
  std::size_t tables = 0;
  FontSizeStats stats;
  for (std::vector<TextSpan>& column : by_column) {
    columns.push_back(detect_column_tables(std::move(column)));
    tables += columns.back().tables.size();
    for (const TextSpan& span : columns.back().text) record_font_size(stats, span.font_size);
  }
  compute_body_font_size(stats);
  if (tables > 0) {
    log_line(LogLevel::Debug, LOG_TARGET,
             format_line("Detected {} tables on page {}", {std::to_string(tables), std::to_string(page_number)}));
  }
  for (ColumnContent& column : columns) {
    std::vector<PageElement> elements = std::move(column.tables);
    const bool has_tables = !elements.empty();
    if (!column.text.empty()) {
      std::vector<TextLine> lines =
          two_columns ? group_spans_into_lines(std::move(column.text)) : detect_columns(std::move(column.text));
      for (PageElement& element : text_elements(std::move(lines), stats, tables == 0)) elements.push_back(std::move(element));
    }
    if (has_tables) {
      // Heights that cannot be compared count as equal, so such elements keep their order.
      std::stable_sort(elements.begin(), elements.end(), [](const PageElement& a, const PageElement& b) { return a.y > b.y; });
    }
    for (PageElement& element : elements) blocks.push_back(std::move(element.block));
  }
  return blocks;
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
  const bool structure_only = options.mode == STRUCTURE_ONLY_MODE;
  for (const auto& [number, id] : backend.pages()) {
    if (!options.pages.contains(number)) continue;
    Page page;
    page.number = number;
    read_page_size(backend, id, page);
    if (!structure_only) {
      Result<std::vector<Block>> blocks = page_blocks(backend, number);
      if (blocks && !blocks->empty()) {
        page.blocks = std::move(blocks).value();
      } else if (std::optional<PdfError> error = extract_page_plain_text(backend, options.skip_failed_pages, page.blocks, number)) {
        return *error;
      }
    }
    document.pages.push_back(std::move(page));
  }
  document.outline = read_outline(backend);
  if (options.extract_images && !structure_only) document.images = collect_images(backend);
  return document;
}

}  // namespace veltrane
