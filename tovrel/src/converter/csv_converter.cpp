#include <algorithm>
#include <array>

#include "converter/messages.hpp"
#include "tovrel/markdown_writer.hpp"
#include "tovrel/text_decoding.hpp"
#include "tovrel/text_formats.hpp"

namespace tovrel {

namespace {

constexpr std::array<std::string_view, 1> CSV_EXTENSIONS = {"csv"};
constexpr char DELIMITER = ',';
constexpr char QUOTE = '"';

// Comma-separated records: a doubled quote inside a quoted field is one quote, text after a
// closing quote joins the field as it stands, a record ends at LF, CR or CR LF, empty lines give
// no record and fields are never trimmed. An unterminated quote is the only failure.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}

  // The records, or the reader's error text.
  Result<std::vector<TableRow>> read() {
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted };
    State state = State::FieldStart;
    std::size_t line = 1;
    std::size_t quote_line = 1;
    for (std::size_t pos = 0; pos < text_.size(); ++pos) {
      const char c = text_[pos];
      const bool line_end = c == '\n' || c == '\r';
      if (line_end && (c == '\r' || pos == 0 || text_[pos - 1] != '\r')) ++line;
      switch (state) {
        case State::Quoted:
          if (c == QUOTE) {
            state = State::QuoteInQuoted;
          } else {
            field_ += c;
          }
          continue;
        case State::QuoteInQuoted:
          if (c == QUOTE) {
            field_ += QUOTE;
            state = State::Quoted;
            continue;
          }
          break;
        case State::FieldStart:
          if (c == QUOTE) {
            state = State::Quoted;
            quote_line = line;
            record_started_ = true;
            continue;
          }
          break;
        case State::Unquoted:
          break;
      }
      if (c == DELIMITER) {
        end_field();
        state = State::FieldStart;
      } else if (line_end) {
        end_record();
        state = State::FieldStart;
      } else {
        // Unquoted text, or text after a closing quote.
        field_ += c;
        record_started_ = true;
        state = State::Unquoted;
      }
    }
    if (state == State::Quoted) {
      std::string error = messages::csv_unterminated_quote(quote_line);
      return records_.empty() ? ConvertError::malformed_document(messages::csv_header_failed(error))
                              : ConvertError::malformed_document(messages::csv_row_failed(error));
    }
    end_record();
    return std::move(records_);
  }

 private:
  void end_field() {
    record_.push_back(std::move(field_));
    field_.clear();
    record_started_ = true;
  }

  void end_record() {
    if (!record_started_) return;  // an empty line
    end_field();
    records_.push_back(std::move(record_));
    record_.clear();
    record_started_ = false;
  }

  std::string_view text_;
  std::vector<TableRow> records_;
  TableRow record_;
  std::string field_;
  bool record_started_ = false;
};

}  // namespace

std::span<const std::string_view> CsvConverter::supported_extensions() const {
  return CSV_EXTENSIONS;
}

Result<ConversionResult> CsvConverter::convert(ByteView data, const ConversionOptions&) const {
  DecodedText decoded = decode_text(data);
  Result<std::vector<TableRow>> records = CsvReader(decoded.text).read();
  if (!records) return records.error();
  ConversionResult result;
  if (records->empty()) return result;
  TableRow header = std::move(records->front());
  records->erase(records->begin());
  // A row longer than the header widens it, so that no cell is lost.
  std::size_t width = header.size();
  for (const TableRow& row : *records) width = std::max(width, row.size());
  header.resize(width);
  result.markdown = render_table(header, *records);
  result.plain_text = render_plain_table(header, *records);
  if (decoded.warning) result.warnings.push_back(std::move(*decoded.warning));
  return result;
}

}  // namespace tovrel
