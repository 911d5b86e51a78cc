// Workbooks in the Office Open XML spreadsheet format. The small parts (workbook, relationships,
// styles) go through the event reader; sheets and shared strings, which grow with the data, are
// streamed with expat and never held as a tree.

#include <expat.h>

#include <charconv>
#include <map>
#include <optional>

#include "converter/messages.hpp"
#include "converter/unicode_text.hpp"
#include "converter/workbook_reader.hpp"
#include "converter/xml_event_reader.hpp"

namespace tovrel {

namespace {

// Opens an XLSX package and hands out its sheets one at a time as placed, typed cells.
// open_xlsx_workbook builds an XlsxReader and runs load(), which finds the workbook part, lists
// the worksheets and keeps the date flag, shared strings and styles. read_sheet then streams one
// sheet part through a SheetHandler, which needs those three to turn stored text into values, so
// load() has to succeed first. Damage comes back as a spreadsheet error, while an exhausted read
// budget keeps its own kind, so the caller can tell a bad sheet from a conversion that must stop.
constexpr std::string_view PACKAGE_RELATIONSHIPS_PART = "_rels/.rels";
constexpr std::string_view DEFAULT_WORKBOOK_PART = "xl/workbook.xml";
// Relationship types are matched by their last segment, because the transitional and strict
// variants of the format put different URI prefixes before it. The leading slash makes the whole
// segment count, so a longer name with the same ending does not match.
constexpr std::string_view OFFICE_DOCUMENT_TYPE_END = "/officeDocument";
constexpr std::string_view WORKSHEET_TYPE_END = "/worksheet";
constexpr std::string_view SHARED_STRINGS_TYPE_END = "/sharedStrings";
constexpr std::string_view STYLES_TYPE_END = "/styles";
constexpr std::string_view BINARY_PART_END = ".bin";
// expat takes lengths as int; parts are fed in pieces well below that.
constexpr std::size_t EXPAT_CHUNK_BYTES = 16 * 1024 * 1024;

namespace workbook_messages = messages::workbook;

ConvertError spreadsheet_error(std::string_view text) { return ConvertError::spreadsheet(std::string(text)); }

// A read failure of the package: past the read budget the conversion stops as too large;
// anything else is the workbook's damage.
ConvertError read_failure(const ConvertError& error) {
  // The kind must survive: convert_sheet stops the whole conversion on InputTooLarge but turns
  // other failures into a warning about the one sheet.
  if (error.kind() == ConvertErrorKind::InputTooLarge) return error;
  return ConvertError::spreadsheet(error.cause());
}

// For attributes from the event reader, which still hold their character references. If these
// cannot be resolved, the raw text is kept with invalid UTF-8 replaced, so a damaged name never
// fails the workbook.
std::string attribute_text(std::string_view raw) {
  if (std::optional<std::string> resolved = xml::resolve_references(raw)) return *resolved;
  return text::replace_invalid_utf8(raw);
}

std::optional<std::uint32_t> parse_unsigned(std::string_view digits) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text has to be digits: "12" gives 12, while "", "-1", " 12", "12x" and values past
  // 32 bits give none. Leading zeros are accepted.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

bool ends_with(std::string_view text, std::string_view end) { return text.ends_with(end); }

// Reading a part; absent is none.
Result<std::optional<std::string>> read_part(const OoxmlPackage& package, std::string_view name) {
  // Callers test two levels: the Result for a failed read, then the optional for a part the
  // package does not have.
  Result<std::optional<std::string>> part = read_zip_text(package, name);
  if (!part) return read_failure(part.error());
  return part;
}

// Drives expat over a whole text and collects its first error.
template <typename Handler>
std::optional<std::string> stream_xml(std::string_view xml_text, Handler& handler) {
  // expat calls plain C functions, so these static members cast the user data back to the Handler
  // and forward to it. Prefixes are dropped from element names, so handlers compare local names
  // only.
  struct Callbacks {
    static void start(void* data, const XML_Char* name, const XML_Char** attributes) {
      static_cast<Handler*>(data)->start(xml::local_name(name), attributes);
    }
    static void end(void* data, const XML_Char* name) {
      static_cast<Handler*>(data)->end(xml::local_name(name));
    }
    static void text(void* data, const XML_Char* characters, int length) {
      static_cast<Handler*>(data)->text(std::string_view(characters, static_cast<std::size_t>(length)));
    }
  };
  // Naming the encoding here overrides the one in the XML declaration. The smart pointer frees the
  // parser on the early error return too.
  const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                            &XML_ParserFree);
  if (!parser) return std::string("out of memory");
  XML_SetUserData(parser.get(), &handler);
  XML_SetElementHandler(parser.get(), &Callbacks::start, &Callbacks::end);
  XML_SetCharacterDataHandler(parser.get(), &Callbacks::text);
  std::size_t offset = 0;
  // The body runs at least once, so an empty part still reaches expat as a final piece and is
  // reported as an error instead of passing as an empty document.
  do {
    const std::size_t length = std::min(EXPAT_CHUNK_BYTES, xml_text.size() - offset);
    // The last piece must be flagged, or expat would not notice a document that breaks off. A text
    // of 40 MiB goes in as 16, 16 and 8 MiB, with the flag on the third.
    const bool last = offset + length == xml_text.size();
    if (XML_Parse(parser.get(), xml_text.data() + offset, static_cast<int>(length), last) != XML_STATUS_OK) {
      return std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at line " +
             std::to_string(XML_GetCurrentLineNumber(parser.get()));
    }
    offset += length;
  } while (offset < xml_text.size());
  return std::nullopt;
}

std::optional<std::string_view> expat_attribute(const XML_Char** attributes, std::string_view local) {
  // expat passes names and values alternating, ended by a null name. Values have their references
  // resolved already, and the returned view holds only during the callback, so handlers copy what
  // they keep.
  for (std::size_t index = 0; attributes[index] != nullptr; index += 2) {
    if (xml::local_name(attributes[index]) == local) return std::string_view(attributes[index + 1]);
  }
  return std::nullopt;
}

// The text of a rich string (an "si" of the shared strings, the "is" of an inline cell): every
// "t", phonetic runs ("rPh") left out.
class RichText {
 public:
  // Resets all state, since one object serves string after string and finish() leaves text_ moved
  // from.
  void begin() {
    text_.clear();
    active_ = true;
    in_text_ = false;
    phonetic_depth_ = 0;
  }
  bool active() const { return active_; }
  void start(std::string_view name) {
    if (!active_) return;
    if (name == "rPh") ++phonetic_depth_;
    // A "t" inside "rPh" is a reading aid for the text beside it; taking it in would give the
    // string twice in different scripts.
    if (name == "t" && phonetic_depth_ == 0) in_text_ = true;
  }
  void end(std::string_view name) {
    if (name == "rPh" && phonetic_depth_ > 0) --phonetic_depth_;
    if (name == "t") in_text_ = false;
  }
  void text(std::string_view characters) {
    // Only text inside "t" counts, so whitespace between the runs of an indented file stays out.
    // The pieces of all runs are joined without a separator.
    if (active_ && in_text_) text_ += characters;
  }
  std::string finish() {
    active_ = false;
    return std::move(text_);
  }

 private:
  std::string text_;
  bool active_ = false;
  bool in_text_ = false;
  int phonetic_depth_ = 0;
};

// Builds the table that cells of type "s" index by position.
class SharedStringsHandler {
 public:
  void start(std::string_view name, const XML_Char**) {
    if (name == "si") {
      item_.begin();
    } else {
      item_.start(name);
    }
  }
  void end(std::string_view name) {
    if (name == "si" && item_.active()) {
      // Every "si" adds an entry, even one without text. Skipping empty ones would shift the index
      // of all strings after them.
      strings.push_back(item_.finish());
    } else {
      item_.end(name);
    }
  }
  void text(std::string_view characters) { item_.text(characters); }

  std::vector<std::string> strings;

 private:
  RichText item_;
};

// Zero-based, unlike the reference it is parsed from.
struct CellAddress {
  std::uint32_t row;
  std::uint32_t column;
};

// "B3" → row 2, column 1; none for anything else or outside the sheet.
std::optional<CellAddress> parse_cell_address(std::string_view reference) {
  std::size_t index = 0;
  std::uint64_t column = 0;
  // Letters are base-26 digits from 1 to 26: in "AB12", A gives 1 and B gives 1 * 26 + 2 = 28, so
  // the column is 27 and the row 11. Stopping after four letters keeps the number small, and a
  // fifth letter then fails the row parse.
  while (index < reference.size() && index < 4) {
    char c = reference[index];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    column = column * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
    ++index;
  }
  if (index == 0 || column > MAX_SHEET_COLUMNS) return std::nullopt;
  const std::optional<std::uint32_t> row = parse_unsigned(reference.substr(index));
  if (!row || *row == 0 || *row > MAX_SHEET_ROWS) return std::nullopt;
  return CellAddress{*row - 1, static_cast<std::uint32_t>(column - 1)};
}

std::optional<CellError> parse_error_text(std::string_view text) {
  struct Known {
    std::string_view text;
    CellErrorKind kind;
  };
  static constexpr Known KNOWN[] = {
      {"#DIV/0!", CellErrorKind::DivisionByZero}, {"#N/A", CellErrorKind::NotAvailable},
      {"#NAME?", CellErrorKind::Name},            {"#NULL!", CellErrorKind::Null},
      {"#NUM!", CellErrorKind::Number},           {"#REF!", CellErrorKind::Reference},
      {"#VALUE!", CellErrorKind::Value},          {"#GETTING_DATA", CellErrorKind::Data},
  };
  for (const Known& known : KNOWN) {
    if (known.text == text) return CellError{known.kind, {}};
  }
  // A value is returned in every case, which cell_value relies on when it dereferences the result.
  // Only an unknown error keeps its text; for the known ones the kind is enough.
  return CellError{CellErrorKind::Other, std::string(text)};
}

// Both vectors have one entry per cell format, in file order, so one index serves both. A workbook
// without styles leaves them empty.
struct WorkbookStyles {
  std::vector<bool> date_styles;  // by cell style index ("s")
  std::vector<std::string> number_formats;  // by cell style index; empty for General
};

// Turns the events of one sheet part into cells. Attributes of "c" set the position, type and
// style; the text of "v" or "is" is gathered until the cell ends, and only then interpreted. The
// shared strings and styles are held by reference and must outlive the handler.
class SheetHandler {
 public:
  SheetHandler(const std::vector<std::string>& shared_strings, const WorkbookStyles& styles, bool date1904,
               std::uint64_t row_allowance)
      : shared_strings_(shared_strings), styles_(styles), date1904_(date1904), collector_(row_allowance) {}

  void start(std::string_view name, const XML_Char** attributes) {
    // expat keeps parsing after a failure, so further elements are ignored here and in end(). This
    // keeps the first failure and adds no more cells.
    if (failure) return;
    if (name == "row") {
      start_row(attributes);
    } else if (name == "c") {
      start_cell(attributes);
    } else if (in_cell_ && name == "v") {
      in_value_ = true;
    } else if (in_cell_ && name == "is") {
      inline_text_.begin();
    } else {
      // Does nothing unless an "is" is open. A formula's text is dropped the same way, because
      // only "v" and "is" are collected.
      inline_text_.start(name);
    }
  }

  void end(std::string_view name) {
    if (failure) return;
    if (name == "c" && in_cell_) {
      finish_cell();
    } else if (name == "v") {
      in_value_ = false;
    } else if (name == "is" && inline_text_.active()) {
      inline_value_ = inline_text_.finish();
    } else {
      inline_text_.end(name);
    }
  }

  void text(std::string_view characters) {
    // expat may deliver one value in several calls, for example where a chunk ends, so the pieces
    // are appended.
    if (in_value_) value_ += characters;
    inline_text_.text(characters);
  }

  SheetCells take() { return collector_.take(); }

  // Holds one of the message constants. read_sheet checks it only after the XML has parsed to its
  // end, so an XML error later in the part is reported instead.
  std::optional<std::string_view> failure;

 private:
  void start_row(const XML_Char** attributes) {
    if (std::optional<std::string_view> reference = expat_attribute(attributes, "r")) {
      const std::optional<std::uint32_t> number = parse_unsigned(*reference);
      if (!number || *number == 0 || *number > MAX_SHEET_ROWS) {
        failure = workbook_messages::BAD_CELL_REFERENCE;
        return;
      }
      row_ = *number - 1;
    } else {
      // A row without a number follows the last position seen: after row 5 (index 4) it gets index
      // 5, which is row 6.
      row_ = next_row_;
    }
    next_row_ = row_ + 1;
    next_column_ = 0;
  }

  void start_cell(const XML_Char** attributes) {
    in_cell_ = true;
    value_.clear();
    inline_value_.clear();
    // Defaults for absent attributes: a number in the first cell format. They must be set for each
    // cell, or the type and style of the cell before would carry over.
    type_ = "n";
    style_ = 0;
    if (std::optional<std::string_view> reference = expat_attribute(attributes, "r")) {
      const std::optional<CellAddress> address = parse_cell_address(*reference);
      if (!address) {
        failure = workbook_messages::BAD_CELL_REFERENCE;
        return;
      }
      // The cell's own reference wins over the number of the row around it, and later cells and
      // rows without references count on from there: after C7 come D7 and then row 8.
      row_ = address->row;
      column_ = address->column;
    } else {
      // Counting on from the last column can run off the sheet, which parse_cell_address rules out
      // only for explicit references.
      if (next_column_ >= MAX_SHEET_COLUMNS) {
        failure = workbook_messages::BAD_CELL_REFERENCE;
        return;
      }
      column_ = next_column_;
    }
    next_column_ = column_ + 1;
    next_row_ = row_ + 1;
    if (std::optional<std::string_view> type = expat_attribute(attributes, "t")) type_ = *type;
    if (std::optional<std::string_view> style = expat_attribute(attributes, "s")) {
      style_ = parse_unsigned(*style).value_or(0);
    }
  }

  void finish_cell() {
    in_cell_ = in_value_ = false;
    if (inline_text_.active()) inline_value_ = inline_text_.finish();
    std::optional<CellValue> value = cell_value();
    if (!value) return;
    const std::string* format = nullptr;
    // A style index beyond the table means no format instead of a damaged sheet.
    if (style_ < styles_.number_formats.size() && !styles_.number_formats[style_].empty()) {
      // Points into the reader's styles instead of copying the format for each cell, so the styles
      // must stay unchanged while cells use it. XlsxReader sets them only in load().
      format = &styles_.number_formats[style_];
    }
    collector_.add(row_, column_, std::move(*value), format);
  }

  // None when the sheet is damaged (failure set).
  std::optional<CellValue> cell_value() {
    if (type_ == "inlineStr") return CellValue(std::move(inline_value_));
    if (type_ == "s") {
      // A cell may carry a type but no value; it counts as empty, not as a bad index.
      if (value_.empty()) return CellValue();
      const std::optional<std::uint32_t> index = parse_unsigned(value_);
      if (!index || *index >= shared_strings_.size()) {
        failure = workbook_messages::SHARED_STRING_OUT_OF_RANGE;
        return std::nullopt;
      }
      // Copied, because many cells may share the entry and the table serves every sheet.
      return CellValue(shared_strings_[*index]);
    }
    // Returned before the trimming below, so blanks in text results are kept.
    if (type_ == "str") return value_.empty() ? CellValue() : CellValue(std::move(value_));
    // Spreadsheet programs read a number stored with blanks around it (" 41") as the number.
    const std::string_view stored = text::trim_whitespace(value_);
    if (stored.empty()) return CellValue();
    if (type_ == "b") return CellValue(stored == "1" || stored == "true");
    if (type_ == "e") return CellValue(*parse_error_text(stored));
    if (type_ == "d") return CellValue(CellIsoDateTime{std::string(stored)});
    double number = 0;
    const auto [end, error] = std::from_chars(stored.data(), stored.data() + stored.size(), number);
    // What does not parse completely as a number stays as text, with its blanks: "12 kg", or
    // "1e999", which overflows a double.
    if (error != std::errc() || end != stored.data() + stored.size()) return CellValue(std::move(value_));
    // A date is stored as a plain number, so only the style tells it apart. The workbook's date
    // system goes along, since the same serial means different days in the 1900 and 1904 systems.
    if (style_ < styles_.date_styles.size() && styles_.date_styles[style_]) {
      return CellValue(CellDateTime{number, date1904_});
    }
    return CellValue(number);
  }

  const std::vector<std::string>& shared_strings_;
  const WorkbookStyles& styles_;
  bool date1904_;
  SheetCollector collector_;
  std::uint32_t row_ = 0, next_row_ = 0, column_ = 0, next_column_ = 0;
  bool in_cell_ = false, in_value_ = false;
  std::string type_;
  std::uint32_t style_ = 0;
  std::string value_;
  RichText inline_text_;
  std::string inline_value_;
};

// Formats are gathered first and matched to the cell formats after the loop, so the result does
// not depend on the order of the elements.
WorkbookStyles read_styles(std::string_view styles_xml) {
  std::map<std::uint32_t, std::string> custom_formats;
  std::vector<std::uint32_t> cell_format_ids;
  xml::EventReader reader(styles_xml);
  bool in_cell_formats = false;
  while (std::optional<xml::Event> event = reader.next()) {
    const std::string_view name = event->local_name();
    if (event->kind == xml::EventKind::End) {
      if (name == "cellXfs") in_cell_formats = false;
      continue;
    }
    if (event->kind == xml::EventKind::Text) continue;
    if (name == "cellXfs") {
      // A self-closing "cellXfs" has no end event; setting the flag for it would let later "xf"
      // elements through.
      in_cell_formats = event->kind == xml::EventKind::Start;
    } else if (name == "numFmt") {
      const std::optional<std::string_view> id = xml::attribute_by_local_name(event->node, "numFmtId");
      const std::optional<std::string_view> code = xml::attribute_by_local_name(event->node, "formatCode");
      const std::optional<std::uint32_t> number = id ? parse_unsigned(*id) : std::nullopt;
      if (number && code) custom_formats[*number] = attribute_text(*code);
    } else if (name == "xf" && in_cell_formats) {
      const std::optional<std::string_view> id = xml::attribute_by_local_name(event->node, "numFmtId");
      cell_format_ids.push_back(id ? parse_unsigned(*id).value_or(0) : 0);
    }
  }
  WorkbookStyles styles;
  for (std::uint32_t format_id : cell_format_ids) {
    const auto custom = custom_formats.find(format_id);
    // A custom code does not cancel the built-in meaning: a format is a date if either its id or
    // its custom code says so. With id 164 and code "yyyy-mm-dd", the code decides.
    styles.date_styles.push_back(is_builtin_date_format(format_id) ||
                                 (custom != custom_formats.end() && is_date_format_code(custom->second)));
    // A code defined in the file takes precedence over the built-in one of the same id.
    styles.number_formats.emplace_back(custom != custom_formats.end() ? custom->second
                                                                      : std::string(builtin_number_format(format_id)));
  }
  return styles;
}

// Owns copies of its strings, so load() can release the XML before it reads further parts.
struct WorkbookPart {
  std::vector<std::pair<std::string, std::string>> sheets;  // (name, relationship id)
  bool date1904 = false;
  bool is_workbook = false;  // the root element is a workbook
};

WorkbookPart read_workbook_part(std::string_view workbook_xml) {
  WorkbookPart workbook;
  xml::EventReader reader(workbook_xml);
  bool at_root = true;
  while (std::optional<xml::Event> event = reader.next()) {
    if (event->kind != xml::EventKind::Start && event->kind != xml::EventKind::Empty) continue;
    const std::string_view name = event->local_name();
    if (at_root) {
      // Only the first element decides, whatever comes after it.
      workbook.is_workbook = name == "workbook";
      at_root = false;
    }
    if (name == "workbookPr") {
      // Extensions repeat the element (x14:workbookPr) without the flag; only the flag counts.
      if (std::optional<std::string_view> flag = xml::attribute_by_local_name(event->node, "date1904")) {
        const std::string value = attribute_text(*flag);
        workbook.date1904 = value == "1" || value == "true";
      }
    } else if (name == "sheet") {
      const std::string sheet_name =
          attribute_text(xml::attribute_by_local_name(event->node, "name").value_or(""));
      const std::string id =
          attribute_text(xml::relationship_attribute(event->node, "r:id", ":id").value_or(""));
      // A sheet lacking a name or an id is still listed, so its loss shows up as a warning when it
      // is read.
      workbook.sheets.emplace_back(sheet_name, id);
    }
  }
  return workbook;
}

const Relationship* relationship_of_type(const RelationshipMap& relationships, std::string_view type_end) {
  for (const auto& [id, relationship] : relationships) {
    // The first match in the map's order wins. The returned pointer leads into the map, which must
    // outlive it.
    if (ends_with(relationship.type, type_end)) return &relationship;
  }
  return nullptr;
}

class XlsxReader final : public WorkbookReader {
 public:
  explicit XlsxReader(OoxmlPackage package) : package_(std::move(package)) {}

  std::optional<ConvertError> load();

  const std::vector<SheetEntry>& sheets() const override { return sheets_; }
  bool date1904() const override { return date1904_; }
  const OoxmlPackage* package() const override { return &package_; }

  Result<SheetCells> read_sheet(std::size_t index, std::uint64_t cell_allowance) const override {
    // An index outside sheets() throws std::out_of_range instead of returning an error.
    const SheetEntry& sheet = sheets_.at(index);
    if (sheet.part.empty()) return spreadsheet_error(workbook_messages::SHEET_PART_MISSING);
    Result<std::optional<std::string>> part = read_part(package_, sheet.part);
    if (!part) return part.error();
    if (!*part) return spreadsheet_error(workbook_messages::SHEET_PART_MISSING);
    // Each written row costs at least one cell of the budget, so the cells left also bound the
    // rows that can still be used.
    SheetHandler handler(shared_strings_, styles_, date1904_, cell_allowance);
    if (std::optional<std::string> error = stream_xml(**part, handler)) {
      return ConvertError::spreadsheet(std::string(workbook_messages::SHEET_NOT_XML) + ": " + *error);
    }
    if (handler.failure) return spreadsheet_error(*handler.failure);
    return handler.take();
  }

 private:
  std::optional<ConvertError> load_shared_strings(const RelationshipMap& relationships,
                                                  std::string_view workbook_part);
  std::optional<ConvertError> load_styles(const RelationshipMap& relationships, std::string_view workbook_part);

  OoxmlPackage package_;
  std::vector<SheetEntry> sheets_;
  bool date1904_ = false;
  std::vector<std::string> shared_strings_;
  WorkbookStyles styles_;
};

Result<std::string> workbook_part_name(const OoxmlPackage& package) {
  Result<std::optional<std::string>> package_relationships = read_part(package, PACKAGE_RELATIONSHIPS_PART);
  if (!package_relationships) return package_relationships.error();
  if (*package_relationships) {
    const RelationshipMap relationships = parse_relationships(**package_relationships);
    if (const Relationship* office_document = relationship_of_type(relationships, OFFICE_DOCUMENT_TYPE_END)) {
      // Package relationships start from the package root, so the target is only normalized, not
      // resolved against another part.
      return normalize_part_path(office_document->target);
    }
  }
  return std::string(DEFAULT_WORKBOOK_PART);
}

std::optional<ConvertError> XlsxReader::load() {
  Result<std::string> workbook_name = workbook_part_name(package_);
  if (!workbook_name) return workbook_name.error();
  // Checked before reading, so a binary workbook gets its own message instead of failing as XML.
  if (ends_with(*workbook_name, BINARY_PART_END)) return spreadsheet_error(workbook_messages::BINARY_WORKBOOK);
  Result<std::optional<std::string>> workbook_xml = read_part(package_, *workbook_name);
  if (!workbook_xml) return workbook_xml.error();
  if (!*workbook_xml) return spreadsheet_error(workbook_messages::NO_WORKBOOK_PART);
  const WorkbookPart workbook = read_workbook_part(**workbook_xml);
  workbook_xml->reset();
  // A ZIP package of another kind (a document, a presentation) names its own main part.
  if (!workbook.is_workbook) return spreadsheet_error(workbook_messages::NO_WORKBOOK_PART);
  date1904_ = workbook.date1904;

  Result<std::optional<std::string>> relationships_xml = read_part(package_, rels_path_for(*workbook_name));
  if (!relationships_xml) return relationships_xml.error();
  // Without relationships every sheet gets an empty part and is reported when read, and strings
  // and styles count as absent.
  const RelationshipMap relationships =
      *relationships_xml ? parse_relationships(**relationships_xml) : RelationshipMap{};
  for (const auto& [name, id] : workbook.sheets) {
    const auto relationship = relationships.find(id);
    if (relationship == relationships.end()) {
      // Kept in the list, where an empty part marks the loss; other sheets can still be converted.
      sheets_.push_back({name, {}});  // reading it reports the missing part
    } else if (ends_with(relationship->second.type, WORKSHEET_TYPE_END)) {
      sheets_.push_back({name, resolve_part_path(*workbook_name, relationship->second.target)});
    }
  }
  if (std::optional<ConvertError> error = load_shared_strings(relationships, *workbook_name)) return error;
  return load_styles(relationships, *workbook_name);
}

// The workbook's part of the relationship type, or none when there is none.
Result<std::optional<std::string>> read_related_part(const OoxmlPackage& package, const RelationshipMap& relationships,
                                                     std::string_view workbook_part, std::string_view type_end) {
  const Relationship* related = relationship_of_type(relationships, type_end);
  if (related == nullptr) return std::optional<std::string>();
  return read_part(package, resolve_part_path(workbook_part, related->target));
}

std::optional<ConvertError> XlsxReader::load_shared_strings(const RelationshipMap& relationships,
                                                            std::string_view workbook_part) {
  Result<std::optional<std::string>> part =
      read_related_part(package_, relationships, workbook_part, SHARED_STRINGS_TYPE_END);
  if (!part) return part.error();
  // A workbook without text may have no such part. A cell that still refers to a shared string
  // then makes its own sheet fail in cell_value.
  if (!*part) return std::nullopt;
  SharedStringsHandler handler;
  if (std::optional<std::string> error = stream_xml(**part, handler)) {
    return ConvertError::spreadsheet(std::string(workbook_messages::SHARED_STRINGS_NOT_XML) + ": " + *error);
  }
  shared_strings_ = std::move(handler.strings);
  return std::nullopt;
}

std::optional<ConvertError> XlsxReader::load_styles(const RelationshipMap& relationships,
                                                    std::string_view workbook_part) {
  Result<std::optional<std::string>> part = read_related_part(package_, relationships, workbook_part, STYLES_TYPE_END);
  if (!part) return part.error();
  // Without styles, cells keep their plain numbers: none is taken for a date and none has a
  // format.
  if (*part) styles_ = read_styles(**part);
  return std::nullopt;
}

}  // namespace

// Takes over the package, which the reader keeps for reading sheets later and lends out through
// package() for the pictures. On an error both are destroyed.
Result<std::unique_ptr<WorkbookReader>> open_xlsx_workbook(OoxmlPackage package) {
  auto reader = std::make_unique<XlsxReader>(std::move(package));
  if (std::optional<ConvertError> error = reader->load()) return *error;
  return std::unique_ptr<WorkbookReader>(std::move(reader));
}

}  // namespace tovrel
