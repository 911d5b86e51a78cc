// Converts a generated workbook of 1,000,000 cells (.xlsx), the same kind of data as a 60,000 × 16
// .xls written by LibreOffice, and a 500-slide .pptx written by pandoc, and prints the time and
// peak memory of each conversion, with xlsx2csv's time for the .xlsx when it is installed.
//
// Each conversion runs in a child process of its own, so the memory spent generating an input is
// not counted in its peak. The .xls and .pptx need LibreOffice and pandoc to be made; without them
// the benchmark says so and goes on.

#include <sys/resource.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "tovrel/tovrel.hpp"

namespace {

using tovrel::bench::ChildRun;
using tovrel::bench::run_child;
using tovrel::bench::seconds_since;

// The two sizes give 1,000,000 and 960,000 cells. An .xls sheet ends at 65,536 rows, so the second
// workbook is made wider instead of longer.
constexpr int XLSX_ROWS = 100'000;
constexpr int XLSX_COLUMNS = 10;
constexpr int XLS_ROWS = 60'000;
constexpr int XLS_COLUMNS = 16;
constexpr int SLIDES = 500;
constexpr int CONVERSION_RUNS = 3;
// Both the number of shared strings written and the bound of the indexes into them; the two must
// agree, or cells would point past the table.
constexpr int DISTINCT_STRINGS = 5'000;
constexpr const char* XLSX_PATH = "/tmp/tovrel-bench-1000000-cells.xlsx";
constexpr const char* XLS_SOURCE_PATH = "/tmp/tovrel-bench-60000x16.xlsx";
constexpr const char* XLS_DIRECTORY = "/tmp/tovrel-bench-xls";
// LibreOffice names its output after the source file, so this has to be XLS_DIRECTORY plus the
// base name of XLS_SOURCE_PATH with the new extension.
constexpr const char* XLS_PATH = "/tmp/tovrel-bench-xls/tovrel-bench-60000x16.xls";
constexpr const char* DECK_SOURCE_PATH = "/tmp/tovrel-bench-500-slides.md";
constexpr const char* PPTX_PATH = "/tmp/tovrel-bench-500-slides.pptx";
constexpr const char* CSV_PATH = "/tmp/tovrel-bench.csv";
// LibreOffice keeps a profile; a private one leaves the user's alone.
constexpr const char* OFFICE_PROFILE = "-env:UserInstallation=file:///tmp/tovrel-bench-office-profile";
// The child leaves its median time here for the comparison with xlsx2csv.
constexpr const char* RESULT_PATH = "/tmp/tovrel-office-bench.result";

// The last two words are not ASCII, so the input also has multi-byte UTF-8 in it.
constexpr std::string_view WORDS[] = {"north", "south", "east", "west", "widget", "gadget", "gizmo",
                                      "delivered", "pending", "returned", "café", "東京"};

// Spreadsheet letters have no zero digit, hence the 1 taken off before each division. Column 0 is
// A and 25 is Z; for 26, remaining is 27, which gives A and leaves 1, which gives another A: AA.
std::string column_name(int column) {
  std::string name;
  for (int remaining = column + 1; remaining > 0; remaining = (remaining - 1) / 26) {
    name.insert(name.begin(), static_cast<char>('A' + (remaining - 1) % 26));
  }
  return name;
}

// A row of mixed cells: shared strings, integers, decimals and dates.
std::string sheet_row(std::mt19937& random, int row, int columns) {
  const std::string number = std::to_string(row + 1);
  std::string xml = "<row r=\"" + number + "\">";
  for (int column = 0; column < columns; ++column) {
    const std::string reference = column_name(column) + number;
    // The kinds repeat every four columns: ten columns make three of strings, three of integers,
    // two of decimals and two of dates, and sixteen make four of each.
    switch (column % 4) {
      case 0:
        // With t="s" the value is a zero-based index into the shared strings, not the text itself.
        xml += "<c r=\"" + reference + "\" t=\"s\"><v>" + std::to_string(random() % DISTINCT_STRINGS) + "</v></c>";
        break;
      case 1:
        xml += "<c r=\"" + reference + "\"><v>" + std::to_string(random() % 100'000) + "</v></c>";
        break;
      case 2:
        xml += "<c r=\"" + reference + "\"><v>" + std::to_string(random() % 1'000'000) + "." +
               std::to_string(random() % 100) + "</v></c>";
        break;
      default:
        // Dates are plain day numbers that only the style makes dates: s="1" picks the second cell
        // format in styles.xml, built-in number format 14. The range 40,000 to 49,999 runs from
        // July 2009 to November 2036.
        xml += "<c r=\"" + reference + "\" s=\"1\"><v>" + std::to_string(40'000 + random() % 10'000) + "</v></c>";
        break;
    }
  }
  return xml + "</row>";
}

struct Entry {
  std::string name;
  std::string data;
};

// Sets no compression method, so the entries get libzip's default, deflate. Errors in writing the
// data show up when the archive is closed, which is why that result is the answer.
bool write_zip(const char* path, const std::vector<Entry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  for (const Entry& entry : entries) {
    zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
  }
  return zip_close(archive) == 0;  // the entries' buffers must live until here
}

// Both relationship parts start with this, and the caller adds the entries and the closing tag.
// TYPE_BASE ends in a slash, ready for the kind of relationship to be appended.
constexpr std::string_view RELATIONSHIPS_START =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
constexpr std::string_view TYPE_BASE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Writes the workbook and answers the size of its sheet XML.
std::size_t write_workbook(const char* path, int rows, int columns) {
  // The seed is fixed, so repeated runs of one build produce the same workbook.
  std::mt19937 random(42);
  std::string sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (int row = 0; row < rows; ++row) sheet += sheet_row(random, row, columns);
  sheet += "</sheetData></worksheet>";
  std::string strings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst "
                        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  for (int index = 0; index < DISTINCT_STRINGS; ++index) {
    // The number after the word keeps all the strings distinct: index 12 starts the words over,
    // but gives "north 12" beside "north 0".
    strings += "<si><t>" + std::string(WORDS[index % std::size(WORDS)]) + " " + std::to_string(index) + "</t></si>";
  }
  strings += "</sst>";
  // Taken now because the sheet is moved from below. The answer 0 is left to mean failure, since
  // the sheet XML always has at least its root element.
  const std::size_t sheet_bytes = sheet.size();
  const std::vector<Entry> entries = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
       "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
       "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
       "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>"},
      {"_rels/.rels", std::string(RELATIONSHIPS_START) + "<Relationship Id=\"rId1\" Type=\"" + std::string(TYPE_BASE) +
                          "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
       "<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       std::string(RELATIONSHIPS_START) + "<Relationship Id=\"rId1\" Type=\"" + std::string(TYPE_BASE) +
           "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + std::string(TYPE_BASE) +
           "sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" Type=\"" + std::string(TYPE_BASE) +
           "styles\" Target=\"styles.xml\"/></Relationships>"},
      {"xl/styles.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
       "<fonts count=\"1\"><font/></fonts><fills count=\"1\"><fill/></fills><borders count=\"1\"><border/></borders>"
       "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\"/></cellStyleXfs>"
       "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>"},
      {"xl/worksheets/sheet1.xml", std::move(sheet)},
      {"xl/sharedStrings.xml", std::move(strings)},
  };
  return write_zip(path, entries) ? sheet_bytes : 0;
}

// Writes the Markdown that pandoc turns into the deck: a list of four items and speaker notes
// under each heading, with a small table under every tenth.
bool write_deck_source(const char* path) {
  std::mt19937 random(7);
  std::string markdown = "---\ntitle: Benchmark deck\n---\n\n";
  // Counting starts at 1 because the title block stands for the first slide, so 499 headings
  // follow it.
  for (int slide = 1; slide < SLIDES; ++slide) {
    markdown += "# Slide " + std::to_string(slide) + "\n\n";
    for (int item = 0; item < 4; ++item) {
      markdown += "- " + std::string(WORDS[random() % std::size(WORDS)]) + " " + std::to_string(random() % 1000) + "\n";
    }
    // The leading line break leaves a blank line after the list, without which the table would be
    // read as part of its last item.
    if (slide % 10 == 0) markdown += "\n| Region | Sales |\n|---|---|\n| north | 1 |\n| south | 2 |\n";
    markdown += "\n::: notes\nSpeaker notes of slide " + std::to_string(slide) + ".\n:::\n\n";
  }
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) return false;
  const bool written = std::fwrite(markdown.data(), 1, markdown.size(), file) == markdown.size();
  // The file is closed first, even after a short write, and a failed close counts too, since
  // buffered data may reach the disk only then.
  return std::fclose(file) == 0 && written;
}

// Child process: reads the file and converts it CONVERSION_RUNS times.
int convert_and_report(const char* path, const char* extension) {
  const std::string data = tovrel::bench::read_file(path);
  const tovrel::bench::TimedConversions timed = tovrel::bench::time_conversions(data, extension, CONVERSION_RUNS);
  // The times are sorted only when every run succeeded, so best and median may not be used before
  // this check.
  if (!timed.succeeded) return 1;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("  file               %zu bytes\n", data.size());
  std::printf("  markdown           %zu bytes\n", timed.markdown_bytes);
  std::printf("  conversion time    best %.3f s, median %.3f s (%d runs)\n", timed.best(),
              timed.median(), CONVERSION_RUNS);
  std::printf("  peak memory        %ld KiB\n", usage.ru_maxrss);
  // Failing to write the figure does not fail the conversion; it serves only the comparison that
  // follows.
  std::FILE* result_file = std::fopen(RESULT_PATH, "w");
  if (result_file != nullptr) {
    std::fprintf(result_file, "%f\n", timed.median());
    std::fclose(result_file);
  }
  return 0;
}

bool convert_in_child(const char* path, const char* extension) {
  // The child prints to the same output, so what this process has buffered must go out first to
  // keep the lines in order.
  std::fflush(stdout);
  // Four arguments with the program's own path, which is the form main recognises. The extension
  // is passed along because the conversion gets bytes and no file name.
  return run_child({"/proc/self/exe", "--convert", path, extension}, false).succeeded();
}

// Answers 0 when there is no readable figure, and callers take that as nothing to compare with.
double last_median() {
  double seconds = 0;
  if (std::FILE* file = std::fopen(RESULT_PATH, "r")) {
    if (std::fscanf(file, "%lf", &seconds) != 1) seconds = 0;
    std::fclose(file);
  }
  return seconds;
}

bool bench_xlsx() {
  const std::size_t sheet_bytes = write_workbook(XLSX_PATH, XLSX_ROWS, XLSX_COLUMNS);
  if (sheet_bytes == 0) return false;
  std::printf("== .xlsx, %d rows x %d columns (%d cells), %zu bytes of sheet XML\n", XLSX_ROWS, XLSX_COLUMNS,
              XLSX_ROWS * XLSX_COLUMNS, sheet_bytes);
  if (!convert_in_child(XLSX_PATH, "xlsx")) return false;
  std::printf("  targets            <= 1 s, <= 256000 KiB\n");
  // Read here because the .xls and .pptx children write their medians to the same file later.
  const double ours = last_median();
  // A missing or failing xlsx2csv only changes what is printed; the benchmark still counts as
  // successful.
  const ChildRun xlsx2csv = run_child({"xlsx2csv", XLSX_PATH, CSV_PATH}, true);
  if (xlsx2csv.succeeded()) {
    std::printf("  xlsx2csv           %.3f s (one run, process start included)\n", xlsx2csv.seconds);
    if (ours > 0) std::printf("  xlsx2csv / tovrel  %.1fx\n", xlsx2csv.seconds / ours);
  } else {
    std::printf("  xlsx2csv           not available\n");
  }
  return true;
}

bool bench_xls() {
  std::printf("== .xls written by LibreOffice, %d rows x %d columns\n", XLS_ROWS, XLS_COLUMNS);
  // A file left by an earlier run is used again, since LibreOffice takes long to start. After a
  // change to the workbook's contents or size, the old .xls must be deleted for the change to take
  // effect.
  if (!std::filesystem::exists(XLS_PATH)) {
    if (write_workbook(XLS_SOURCE_PATH, XLS_ROWS, XLS_COLUMNS) == 0) return false;
    const ChildRun office = run_child({"soffice", OFFICE_PROFILE, "--headless", "--convert-to", "xls", "--outdir",
                                       XLS_DIRECTORY, XLS_SOURCE_PATH},
                                      true);
    // The file is checked for as well, because a good exit status alone does not prove that the
    // .xls is where it is expected.
    if (!office.succeeded() || !std::filesystem::exists(XLS_PATH)) {
      std::printf("  soffice            not available: no .xls made\n");
      // True, although nothing was measured: main stops at the first false, and a missing
      // LibreOffice should not keep the .pptx from being run.
      return true;
    }
  }
  if (!convert_in_child(XLS_PATH, "xls")) return false;
  std::printf("  target             <= 1 s\n");
  return true;
}

bool bench_pptx() {
  std::printf("== .pptx written by pandoc, %d slides\n", SLIDES);
  // As with the .xls, an existing deck is reused, so it must be deleted after a change to
  // write_deck_source or SLIDES.
  if (!std::filesystem::exists(PPTX_PATH)) {
    if (!write_deck_source(DECK_SOURCE_PATH)) return false;
    if (!run_child({"pandoc", DECK_SOURCE_PATH, "-o", PPTX_PATH}, true).succeeded()) {
      std::printf("  pandoc             not available: no .pptx made\n");
      return true;
    }
  }
  if (!convert_in_child(PPTX_PATH, "pptx")) return false;
  std::printf("  target             <= 0.5 s\n");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The child leaves here, before any input is generated.
  if (argc == 4 && std::string_view(argv[1]) == "--convert") return convert_and_report(argv[2], argv[3]);
  // The order matters: a failure skips the formats after it and makes the exit status 1.
  const bool succeeded = bench_xlsx() && bench_xls() && bench_pptx();
  return succeeded ? 0 : 1;
}
