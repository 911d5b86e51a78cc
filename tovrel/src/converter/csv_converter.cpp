#include <algorithm>
#include <array>

#include "converter/messages.hpp"
#include "converter/unicode_text.hpp"
#include "tovrel/markdown_writer.hpp"
#include "tovrel/text_decoding.hpp"
#include "tovrel/text_formats.hpp"

namespace tovrel {

namespace {

constexpr std::array<std::string_view, 1> CSV_EXTENSIONS = {"csv"};
constexpr char DELIMITER = ',';
constexpr char QUOTE = '"';
// Rows are rendered this many at a time, so that a large file never exists as one table of
// strings.
constexpr std::size_t ROWS_PER_CHUNK = 4096;
// Every row is filled to the widest one, so one long line times many short ones would make a
// table far larger than the file; rows past this many cells (header included) are dropped.
constexpr std::size_t MAX_TABLE_CELLS = 10'000'000;
// And past this many empty cells filling short rows: a 70 KB file of one long line and many
// short ones still made 10 million cells. As the workbooks' limit, about 3 MB of Markdown.
constexpr std::size_t MAX_TABLE_FILL_CELLS = 1'000'000;

// Comma-separated records: a doubled quote inside a quoted field is one quote, text after a
// closing quote joins the field as it stands, a record ends at LF, CR or CR LF, empty lines give
// no record and fields are never trimmed. A quote that is never closed takes the rest of the text
// into its field, as spreadsheet programs read it; the line it opened on is kept for a warning.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}

  // The next record into fields, whose strings are reused; false at the end.
  bool next(TableRow& fields) {
    while (pos_ < text_.size() && is_line_end(text_[pos_])) skip_line_end();  // empty lines
    if (pos_ >= text_.size()) return false;
    std::size_t count = 0;
    while (true) {
      if (count == fields.size()) fields.emplace_back();
      std::string& field = fields[count++];
      field.clear();
      read_field(field);
      if (pos_ >= text_.size()) break;
      if (text_[pos_] == DELIMITER) {
        ++pos_;
        if (pos_ >= text_.size()) {
          if (count == fields.size()) fields.emplace_back();
          fields[count++].clear();
          break;
        }
        continue;
      }
      skip_line_end();
      break;
    }
    fields.resize(count);
    ++records_;
    return true;
  }

  std::optional<std::size_t> unterminated_quote_line() const { return unterminated_quote_line_; }
  std::size_t records_read() const { return records_; }

 private:
  static bool is_line_end(char c) { return c == '\n' || c == '\r'; }

  void skip_line_end() {
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
  }

  // Stops at the delimiter or line end after the field, or at the end of the text.
  void read_field(std::string& field) {
    // A quote opens a quoted part only at the start of the field.
    if (pos_ < text_.size() && text_[pos_] == QUOTE) read_quoted(field);
    // Unquoted text, or text after the closing quote, runs to the delimiter or the line end.
    std::size_t end = pos_;
    while (end < text_.size() && text_[end] != DELIMITER && !is_line_end(text_[end])) ++end;
    field.append(text_, pos_, end - pos_);
    pos_ = end;
  }

  // From an opening quote past the closing one; what follows joins the field unquoted.
  void read_quoted(std::string& field) {
    const std::size_t opening_line = line_;
    ++pos_;
    while (true) {
      const std::size_t quote = text_.find(QUOTE, pos_);
      if (quote == std::string_view::npos) {
        // The file's last line end closes its last record, not the field's text.
        std::string_view rest = text_.substr(pos_);
        if (rest.ends_with('\n')) rest.remove_suffix(1);
        if (rest.ends_with('\r')) rest.remove_suffix(1);
        field += rest;
        pos_ = text_.size();
        if (!unterminated_quote_line_) unterminated_quote_line_ = opening_line;
        return;
      }
      const std::string_view piece = text_.substr(pos_, quote - pos_);
      line_ += count_line_ends(piece);
      field += piece;
      pos_ = quote + 1;
      if (pos_ < text_.size() && text_[pos_] == QUOTE) {
        field += QUOTE;
        ++pos_;
        continue;
      }
      return;
    }
  }

  static std::size_t count_line_ends(std::string_view piece) {
    std::size_t count = 0;
    for (std::size_t index = 0; index < piece.size(); ++index) {
      if (piece[index] == '\n' || (piece[index] == '\r' && (index + 1 >= piece.size() ||
                                                            piece[index + 1] != '\n'))) {
        ++count;
      }
    }
    return count;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t records_ = 0;
  std::optional<std::size_t> unterminated_quote_line_;
};

// Both limits, charged record by record in reading order.
class TableBudget {
 public:
  explicit TableBudget(std::size_t width) : width_(width) {}

  // Whether the next record, of this many fields, still fits; once one does not, none does.
  bool admit(std::size_t fields) {
    if (cut_) return false;
    cells_ += width_;
    fill_cells_ += width_ - fields;
    if (cells_ > MAX_TABLE_CELLS) {
      cut_ = ConversionWarning{WarningCode::ResourceLimitReached, messages::table_cells_exceeded(MAX_TABLE_CELLS),
                               std::nullopt};
    } else if (fill_cells_ > MAX_TABLE_FILL_CELLS) {
      cut_ = ConversionWarning{WarningCode::ResourceLimitReached,
                               messages::table_empty_cells_exceeded(MAX_TABLE_FILL_CELLS), std::nullopt};
    }
    return !cut_;
  }

  const std::optional<ConversionWarning>& cut() const { return cut_; }

 private:
  std::size_t width_;
  std::size_t cells_ = 0;
  std::size_t fill_cells_ = 0;
  std::optional<ConversionWarning> cut_;
};

// Everything after the first `lines` lines of a rendered table.
std::string_view without_lines(std::string_view table, std::size_t lines) {
  for (std::size_t line = 0; line < lines && !table.empty(); ++line) {
    const std::size_t end = table.find('\n');
    table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
  }
  return table;
}

}  // namespace

std::span<const std::string_view> CsvConverter::supported_extensions() const {
  return CSV_EXTENSIONS;
}

Result<ConversionResult> CsvConverter::convert(ByteView data, const ConversionOptions&) const {
  // Valid UTF-8 is read where it lies; only other encodings need a decoded copy.
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  DecodedText decoded;
  if (text::is_valid_utf8(text)) {
    text = text::without_byte_order_mark(text);
  } else {
    decoded = decode_text(data);
    text = decoded.text;
  }

  // First pass: the table's width, since a row longer than the header widens it.
  TableRow fields;
  std::size_t width = 0;
  std::size_t stored_cells = 0;
  CsvReader sizing(text);
  while (sizing.next(fields)) {
    width = std::max(width, fields.size());
    stored_cells += fields.size();
  }
  ConversionResult result;
  if (sizing.records_read() == 0) return result;
  if (decoded.warning) result.warnings.push_back(std::move(*decoded.warning));
  if (const std::optional<std::size_t> line = sizing.unterminated_quote_line()) {
    result.warnings.push_back({WarningCode::MalformedSegment, messages::csv_unterminated_quote(*line), std::nullopt});
  }

  TableBudget budget(width);
  CsvReader reader(text);
  TableRow header;
  reader.next(header);  // there is one: the first pass found it
  if (!budget.admit(header.size())) {
    result.warnings.push_back(*budget.cut());
    return result;
  }
  header.resize(width);
  // Each line adds its bars and blanks to the cells' text, the plain table only its tabs.
  const std::size_t lines = std::min(sizing.records_read(), MAX_TABLE_CELLS / width) + 1;
  const std::size_t cells = std::min(lines * width, stored_cells + MAX_TABLE_FILL_CELLS);
  result.markdown.reserve(text.size() + 2 * lines + 3 * cells);
  result.plain_text.reserve(text.size() + lines + cells);
  std::vector<TableRow> rows(ROWS_PER_CHUNK);
  bool first_chunk = true;
  while (true) {
    std::size_t count = 0;
    while (count < rows.size() && reader.next(rows[count]) && budget.admit(rows[count].size())) ++count;
    if (count == 0 && !first_chunk) break;
    std::vector<TableRow> chunk(std::make_move_iterator(rows.begin()),
                                std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(count)));
    const std::string markdown = render_table(header, chunk);
    const std::string plain = render_plain_table(header, chunk);
    result.markdown += first_chunk ? std::string_view(markdown) : without_lines(markdown, 2);
    result.plain_text += first_chunk ? std::string_view(plain) : without_lines(plain, 1);
    std::move(chunk.begin(), chunk.end(), rows.begin());
    first_chunk = false;
    if (count < rows.size()) break;
  }
  if (budget.cut()) result.warnings.push_back(*budget.cut());
  return result;
}

}  // namespace tovrel
