#include <algorithm>
#include <array>

#include "converter/image_pass.hpp"
#include "converter/messages.hpp"
#include "converter/workbook_reader.hpp"
#include "converter/xml_event_reader.hpp"
#include "tovrel/docx.hpp"
#include "tovrel/images.hpp"
#include "tovrel/markdown_writer.hpp"
#include "tovrel/office.hpp"

namespace tovrel {

namespace {

constexpr std::array<std::string_view, 2> WORKBOOK_EXTENSIONS = {"xlsx", "xls"};
constexpr std::string_view DRAWING_TARGET_MARK = "drawing";

struct SheetSection {
  std::string markdown;
  std::string plain_text;
  std::string part;  // where its pictures are found
};

struct WorkbookOutput {
  std::vector<SheetSection> sections;
  std::vector<ImageRecord> records;
  ImageData image_data;
  std::vector<std::pair<std::string, Bytes>> images;
  std::vector<ConversionWarning> warnings;
};

// The budgets shared by the sheets of one workbook: cells written, and among them empty ones.
struct CellBudget {
  WorkbookLimits limits;
  std::uint64_t cells_left;
  std::uint64_t empty_cells_left;
  // The message of the budget that ran out, repeated for every sheet after it.
  std::string (*cut_message)(std::string_view sheet, std::uint64_t limit) = nullptr;
  std::uint64_t cut_limit = 0;
};

// The stored cells in reading order, each (row, column) once: a cell written twice keeps its
// later value.
std::vector<const PlacedCell*> cells_in_reading_order(const SheetCells& sheet) {
  std::vector<const PlacedCell*> ordered;
  ordered.reserve(sheet.cells.size());
  for (const PlacedCell& cell : sheet.cells) ordered.push_back(&cell);
  // Readers mostly meet cells in order already.
  const auto in_reading_order = [](const PlacedCell* a, const PlacedCell* b) {
    return a->row != b->row ? a->row < b->row : a->column < b->column;
  };
  if (!std::is_sorted(ordered.begin(), ordered.end(), in_reading_order)) {
    std::stable_sort(ordered.begin(), ordered.end(), in_reading_order);
  }
  std::vector<const PlacedCell*> unique;
  unique.reserve(ordered.size());
  for (std::size_t index = 0; index < ordered.size(); ++index) {
    if (index + 1 < ordered.size() && ordered[index + 1]->row == ordered[index]->row &&
        ordered[index + 1]->column == ordered[index]->column) {
      continue;
    }
    unique.push_back(ordered[index]);
  }
  return unique;
}

// How many rows of the range fit both budgets, charging them; a cut notes its message. Runs of
// rows without stored cells are charged in one step, so the count costs time in the stored
// cells, however far apart they lie.
std::uint64_t rows_within_budget(const SheetCells& sheet, const std::vector<const PlacedCell*>& cells,
                                 CellBudget& budget) {
  const std::uint64_t width = sheet.last_column - sheet.first_column + 1;
  const std::uint64_t height = std::uint64_t{sheet.last_row} - sheet.first_row + 1;
  std::uint64_t rows = 0;
  std::size_t next_cell = 0;
  const auto cut = [&](auto message, std::uint64_t limit) {
    budget.cut_message = message;
    budget.cut_limit = limit;
    return rows;
  };
  while (rows < height) {
    // Rows before the next stored cell's row are all padding.
    const std::uint64_t next_stored_row =
        next_cell < cells.size() ? cells[next_cell]->row - std::uint64_t{sheet.first_row} : height;
    if (rows < next_stored_row) {
      const std::uint64_t empty_rows = next_stored_row - rows;
      const std::uint64_t fitting = std::min({empty_rows, budget.cells_left / width, budget.empty_cells_left / width});
      rows += fitting;
      budget.cells_left -= fitting * width;
      budget.empty_cells_left -= fitting * width;
      if (fitting < empty_rows) {
        return budget.cells_left < width ? cut(messages::sheet_cut_at, budget.limits.cells)
                                         : cut(messages::sheet_cut_at_empty_cells, budget.limits.empty_cells);
      }
      continue;
    }
    std::uint64_t stored = 0;
    while (next_cell < cells.size() && cells[next_cell]->row - std::uint64_t{sheet.first_row} == rows) {
      ++stored;
      ++next_cell;
    }
    if (budget.cells_left < width) return cut(messages::sheet_cut_at, budget.limits.cells);
    if (budget.empty_cells_left < width - stored) {
      return cut(messages::sheet_cut_at_empty_cells, budget.limits.empty_cells);
    }
    budget.cells_left -= width;
    budget.empty_cells_left -= width - stored;
    ++rows;
  }
  return rows;
}

// The first `rows` rows of the range, each stored cell converted in reading order.
std::vector<TableRow> format_range(const SheetCells& sheet, const std::vector<const PlacedCell*>& cells,
                                   std::uint64_t rows, std::string_view sheet_name,
                                   std::vector<ConversionWarning>& warnings) {
  const std::uint32_t width = sheet.last_column - sheet.first_column + 1;
  std::vector<TableRow> table(static_cast<std::size_t>(rows), TableRow(width));
  for (const PlacedCell* cell : cells) {
    const std::uint64_t row = cell->row - sheet.first_row;
    if (row >= rows) break;
    const std::uint32_t column = cell->column - sheet.first_column;
    // Only an error value names its cell; the reference is not built for the others.
    const std::string reference =
        std::holds_alternative<CellError>(cell->value) ? cell_reference(sheet_name, column, row + 1) : std::string();
    table[row][column] = format_cell(cell->value, cell->number_format ? std::string_view(*cell->number_format) : "",
                                     reference, warnings);
  }
  return table;
}

// The sheet's section, or none for a sheet that gives no table.
std::optional<SheetSection> convert_sheet(const WorkbookReader& reader, std::size_t index, CellBudget& budget,
                                          WorkbookOutput& output, std::optional<ConvertError>& fatal) {
  const SheetEntry& entry = reader.sheets()[index];
  const auto warn_cut = [&] {
    output.warnings.push_back(
        {WarningCode::ResourceLimitReached, budget.cut_message(entry.name, budget.cut_limit), entry.name});
  };
  if (budget.cut_message != nullptr) {
    warn_cut();
    return std::nullopt;
  }
  Result<SheetCells> sheet = reader.read_sheet(index, budget.cells_left);
  if (!sheet) {
    if (sheet.error().kind() == ConvertErrorKind::InputTooLarge) {
      fatal = sheet.error();
    } else {
      output.warnings.push_back({WarningCode::SkippedElement,
                                 messages::failed_to_read_sheet(entry.name, sheet.error().cause()), entry.name});
    }
    return std::nullopt;
  }
  if (sheet->empty()) return std::nullopt;

  const std::vector<const PlacedCell*> cells = cells_in_reading_order(*sheet);
  const std::uint64_t rows = rows_within_budget(*sheet, cells, budget);
  if (budget.cut_message != nullptr) warn_cut();
  if (rows == 0) return std::nullopt;

  std::vector<TableRow> table = format_range(*sheet, cells, rows, entry.name, output.warnings);
  sheet = SheetCells{};
  const TableRow header = std::move(table.front());
  table.erase(table.begin());
  SheetSection section;
  section.markdown = "## " + entry.name + "\n" + render_table(header, table);
  section.plain_text = entry.name + "\n" + render_plain_table(header, table);
  section.part = entry.part;
  return section;
}

// The relationship ids of the pictures a drawing places, in document order.
std::vector<std::string> drawing_picture_ids(std::string_view drawing_xml) {
  std::vector<std::string> ids;
  xml::EventReader reader(drawing_xml);
  while (std::optional<xml::Event> event = reader.next()) {
    if (event->kind != xml::EventKind::Start && event->kind != xml::EventKind::Empty) continue;
    if (event->local_name() != "blip") continue;
    for (pugi::xml_attribute attribute : event->node.attributes()) {
      if (xml::local_name(attribute.name()) != "embed") continue;
      ids.push_back(xml::resolve_references(attribute.value()).value_or(std::string()));
    }
  }
  return ids;
}

// Unreadable drawings and pictures are passed over, but the read budget still stops the
// conversion.
template <typename T>
bool readable(const Result<std::optional<T>>& part, std::optional<ConvertError>& fatal) {
  if (!part && part.error().kind() == ConvertErrorKind::InputTooLarge) fatal = part.error();
  return part && part->has_value();
}

std::optional<RelationshipMap> read_relationships_of(const OoxmlPackage& package, std::string_view part,
                                                     std::optional<ConvertError>& fatal) {
  Result<std::optional<std::string>> xml_text = read_zip_text(package, rels_path_for(part));
  if (!readable(xml_text, fatal)) return std::nullopt;
  return parse_relationships(**xml_text);
}

// The package path of each picture placed in the sheet's drawings, in drawing order. Drawings
// and pictures are found through the sheet's own part, so reordered sheets keep their pictures.
std::vector<std::string> sheet_picture_paths(const OoxmlPackage& package, std::string_view sheet_part,
                                             std::optional<ConvertError>& fatal) {
  std::vector<std::string> paths;
  const std::optional<RelationshipMap> sheet_relationships = read_relationships_of(package, sheet_part, fatal);
  if (!sheet_relationships) return paths;
  for (const auto& [id, relationship] : *sheet_relationships) {
    if (relationship.target.find(DRAWING_TARGET_MARK) == std::string::npos) continue;
    const std::string drawing_path = resolve_part_path(sheet_part, relationship.target);
    Result<std::optional<std::string>> drawing = read_zip_text(package, drawing_path);
    if (!readable(drawing, fatal)) {
      if (fatal) return paths;
      continue;
    }
    const std::vector<std::string> ids = drawing_picture_ids(**drawing);
    drawing->reset();
    if (ids.empty()) continue;
    const std::optional<RelationshipMap> drawing_relationships = read_relationships_of(package, drawing_path, fatal);
    if (fatal) return paths;
    if (!drawing_relationships) continue;
    for (const std::string& picture_id : ids) {
      const auto picture = drawing_relationships->find(picture_id);
      if (picture == drawing_relationships->end()) continue;
      paths.push_back(resolve_part_path(drawing_path, picture->second.target));
    }
  }
  return paths;
}

struct PictureTotals {
  std::size_t counter = 0;
  std::uint64_t bytes = 0;
  PictureNames names;
};

// Reads a picture not read before, within the total: false when it is not at hand (unreadable,
// or over the total), fatal set when the read budget ran out.
bool load_picture(const OoxmlPackage& package, const std::string& path, const std::string& file_name,
                  const ConversionOptions& options, PictureTotals& totals, WorkbookOutput& output,
                  std::optional<ConvertError>& fatal) {
  if (output.image_data.contains(path)) return true;
  Result<std::optional<Bytes>> bytes = read_zip_bytes(package, path);
  if (!readable(bytes, fatal)) return false;
  totals.bytes += (*bytes)->size();
  if (totals.bytes > options.max_total_image_bytes) {
    output.warnings.push_back({WarningCode::ResourceLimitReached,
                               messages::total_image_bytes_exceeded(options.max_total_image_bytes), file_name});
    return false;
  }
  if (options.extract_images) output.images.emplace_back(file_name, **bytes);
  output.image_data.emplace(path, std::move(**bytes));
  return true;
}

// Each picture once in the output, however often the drawings place it.
std::optional<ConvertError> add_sheet_pictures(const OoxmlPackage& package, SheetSection& section,
                                               const ConversionOptions& options, PictureTotals& totals,
                                               WorkbookOutput& output) {
  std::optional<ConvertError> fatal;
  const std::vector<std::string> paths = sheet_picture_paths(package, section.part, fatal);
  if (fatal) return fatal;
  std::string markdown_pieces;
  std::string plain_pieces;
  for (const std::string& path : paths) {
    const std::string file_name = totals.names.name_for(path);
    if (!load_picture(package, path, file_name, options, totals, output, fatal)) {
      if (fatal) return fatal;
      continue;
    }
    const std::string placeholder = image_placeholder(totals.counter++);
    output.records.push_back({placeholder, "", file_name, path});
    markdown_pieces += "\n" + image_placeholder_reference(placeholder, file_name);
    plain_pieces += "\n" + placeholder;
  }
  section.markdown += markdown_pieces;
  section.plain_text += plain_pieces;
  return std::nullopt;
}

std::string join_sections(const std::vector<SheetSection>& sections, std::string SheetSection::*field) {
  std::string joined;
  for (std::size_t index = 0; index < sections.size(); ++index) {
    if (index > 0) joined += "\n";
    joined += sections[index].*field;
  }
  return joined;
}

}  // namespace

std::span<const std::string_view> XlsxConverter::supported_extensions() const { return WORKBOOK_EXTENSIONS; }

Result<ConversionResult> XlsxConverter::convert(ByteView data, const ConversionOptions& options) const {
  return convert_workbook(data, options, WorkbookLimits{});
}

Result<ConversionResult> convert_workbook(ByteView data, const ConversionOptions& options, const WorkbookLimits& limits) {
  std::optional<OoxmlPackage> package;
  if (Result<OoxmlPackage> opened = OoxmlPackage::open(data)) {
    if (std::optional<ConvertError> too_large = check_archive_size(*opened, options.max_uncompressed_bytes)) {
      return *too_large;
    }
    package = std::move(opened).value();
  }
  Result<std::unique_ptr<WorkbookReader>> reader = open_workbook(data, std::move(package));
  if (!reader) return reader.error();

  WorkbookOutput output;
  CellBudget budget{limits, limits.cells, limits.empty_cells};
  for (std::size_t index = 0; index < (*reader)->sheets().size(); ++index) {
    std::optional<ConvertError> fatal;
    std::optional<SheetSection> section = convert_sheet(**reader, index, budget, output, fatal);
    if (fatal) return *fatal;
    if (section) output.sections.push_back(std::move(*section));
  }

  // A workbook without drawings (an .xls) simply has no pictures to add.
  const OoxmlPackage* pictures_package = (*reader)->package();
  if ((options.extract_images || options.image_describer) && pictures_package != nullptr) {
    PictureTotals totals;
    for (SheetSection& section : output.sections) {
      if (std::optional<ConvertError> too_large = add_sheet_pictures(*pictures_package, section, options, totals, output)) {
        return *too_large;
      }
    }
  }

  ConversionResult result;
  result.markdown = join_sections(output.sections, &SheetSection::markdown);
  result.plain_text = join_sections(output.sections, &SheetSection::plain_text);
  result.warnings = std::move(output.warnings);
  result.images = std::move(output.images);
  describe_images(result.markdown, result.plain_text, output.records, output.image_data, options.image_describer,
                  result.warnings, options.image_target_prefix);
  return result;
}

}  // namespace tovrel
