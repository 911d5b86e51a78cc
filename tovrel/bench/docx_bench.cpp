// Converts generated Word documents and prints the time and peak memory of each conversion:
// - a 300-page document (headings, lists, tables, 2,000 paragraphs of text and 50 MB of embedded
//   pictures that are not extracted), with pandoc's time for the same file when pandoc is installed;
// - 50,000 pictures in a document of a few kilobytes;
// - a table whose 100,000-cell header row every one of its 5,000 rows is padded to;
// - a 400 MiB main part (the 300-page document's text, repeated).
//
// Each conversion runs in a child process of its own, so the memory spent generating the document
// is not counted in its peak.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/resource.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "tovrel/tovrel.hpp"

using tovrel::bench::ChildRun;
using tovrel::bench::run_child;

namespace {

// body_xml divides PARAGRAPHS by the counts here to get the spacing of page breaks, lists, tables
// and pictures. The divisions are integer ones, so a count above PARAGRAPHS would give a step of 0
// and a modulo by zero.
constexpr int PAGES = 300;
constexpr int PARAGRAPHS = 2'000;
constexpr int PICTURES = 50;
constexpr std::size_t PICTURE_BYTES = 1'000'000;  // 50 pictures of 1 MB
constexpr int TABLES = 60;
constexpr int TABLE_ROWS = 12;
constexpr int TABLE_COLUMNS = 4;
constexpr int LIST_ITEMS = 400;
constexpr int CONVERSION_RUNS = 5;
constexpr int LARGE_CONVERSION_RUNS = 3;
constexpr const char* DOCUMENT_PATH = "/tmp/tovrel-bench.docx";
constexpr const char* PICTURES_PATH = "/tmp/tovrel-bench-pictures.docx";
constexpr const char* WIDE_TABLE_PATH = "/tmp/tovrel-bench-wide-table.docx";
constexpr const char* LARGE_PATH = "/tmp/tovrel-bench-large.docx";
constexpr int MANY_PICTURES = 50'000;
constexpr int WIDE_HEADER_CELLS = 100'000;
constexpr int WIDE_TABLE_ROWS = 5'000;
constexpr std::size_t LARGE_MAIN_PART_BYTES = 400ull * 1024 * 1024;
// The child leaves its median time here for the comparison with pandoc.
constexpr const char* RESULT_PATH = "/tmp/tovrel-bench.result";

// These words go into the XML unescaped, so none may hold an ampersand or an angle bracket.
constexpr std::string_view WORDS[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur",
                                      "adipiscing", "elit", "sed", "do", "eiusmod", "tempor"};

// Joins words with single spaces and leaves none at either end. Each word advances the caller's
// generator, so a change in length or in the order of calls changes all the text drawn after it.
std::string sentence(std::mt19937& random, int words) {
  std::string text;
  for (int word = 0; word < words; ++word) {
    if (word > 0) text += ' ';
    text += WORDS[random() % std::size(WORDS)];
  }
  return text;
}

// The text is inserted as it stands, without XML escaping; callers pass generated words, digits
// and fixed labels. The bold property has to come before the text, since run properties lead a
// run.
std::string run(std::string_view text, bool bold = false) {
  return std::string("<w:r>") + (bold ? "<w:rPr><w:b/></w:rPr>" : "") +
         "<w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r>";
}

// The relationship id must be one that relationships_xml declares, so index has to stay below
// PICTURES. The drawing's own id is one higher than the index: picture 0 has id 1 and refers to
// rIdImg0.
std::string picture(int index) {
  const std::string id = "rIdImg" + std::to_string(index);
  return "<w:p><w:r><w:drawing><wp:inline><wp:docPr id=\"" + std::to_string(index + 1) +
         "\" name=\"Picture\" descr=\"Figure " + std::to_string(index) +
         "\"/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"" + id +
         "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
}

// The first row is bold, to look like a header; nothing else in the XML marks it as one.
std::string table(std::mt19937& random) {
  std::string xml = "<w:tbl>";
  for (int row = 0; row < TABLE_ROWS; ++row) {
    xml += "<w:tr>";
    for (int column = 0; column < TABLE_COLUMNS; ++column) {
      xml += "<w:tc><w:p>" + run(sentence(random, 3), row == 0) + "</w:p></w:tc>";
    }
    xml += "</w:tr>";
  }
  return xml + "</w:tbl>";
}

// Every ten item numbers the list kind changes, and every item the level. Item 7 gives 7 / 10 = 0,
// a bullet at level 1; item 12 gives 1, a numbered item at level 0. The numId values 1 and 2 are
// defined in NUMBERING.
std::string list_item(std::mt19937& random, int item) {
  const bool numbered = (item / 10) % 2 == 1;
  return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(item % 2) + "\"/><w:numId w:val=\"" +
         (numbered ? "2" : "1") + "\"/></w:numPr></w:pPr>" + run(sentence(random, 8)) + "</w:p>";
}

// Builds the paragraphs with the other elements strewn among them at fixed remainders of the
// index, so that they are spread over the whole document. The fixed seed makes repeated runs of
// one build convert the same text, which keeps their times comparable.
std::string body_xml(bool with_pictures) {
  std::mt19937 random(42);
  std::string body;
  for (int index = 0; index < PARAGRAPHS; ++index) {
    // A heading comes before every twentieth paragraph and its level cycles through 1, 2 and 3:
    // paragraph 60 starts Section 3, which is back at Heading1.
    if (index % 20 == 0) {
      body += "<w:p><w:pPr><w:pStyle w:val=\"Heading" + std::to_string(1 + (index / 20) % 3) +
              "\"/></w:pPr>" + run("Section " + std::to_string(index / 20)) + "</w:p>";
    }
    body += "<w:p>" + run(sentence(random, 40)) + run(sentence(random, 5), true) +
            "<w:hyperlink r:id=\"rIdLink\">" + run("a link") + "</w:hyperlink>" + run(sentence(random, 40)) +
            "</w:p>";
    // The step is 2,000 / 400 * 10 = 50, so 40 lists of ten items start after paragraphs 5, 55,
    // 105 and so on. The list after paragraph 5 has items 5 to 14 and therefore turns from bullets
    // to numbers halfway.
    if (index % (PARAGRAPHS / LIST_ITEMS * 10) == 5) {
      for (int item = 0; item < 10; ++item) body += list_item(random, index + item);
    }
    // The step is 2,000 / 60 = 33 after rounding down, which puts tables after paragraphs 7, 40,
    // 73 and so on.
    if (index % (PARAGRAPHS / TABLES) == 7) body += table(random);
    // With a step of 40, paragraphs 3, 43 up to 1,963 get the pictures 0, 1 up to 49, so each
    // embedded image is used once.
    if (with_pictures && index % (PARAGRAPHS / PICTURES) == 3) {
      body += picture(index / (PARAGRAPHS / PICTURES));
    }
    if (index % (PARAGRAPHS / PAGES) == 0) body += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
  }
  return body;
}

// The fragments use the prefixes w, r, wp, a and pic without declaring them, so all five must be
// bound on the root element here. The section properties stay last in the body, where the format
// expects them.
std::string wrap_body(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
         "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
         "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
         "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>" +
         std::string(body) + "<w:sectPr/></w:body></w:document>";
}

std::string document_xml() { return wrap_body(body_xml(true)); }

// Every picture refers to the same image part, which is not read with the import's options.
std::string many_pictures_xml() {
  std::string body;
  for (int index = 0; index < MANY_PICTURES; ++index) body += picture(0);
  return wrap_body(body);
}

// Only the first row is wide; each later row has a single numbered cell. The header cells take 19
// bytes each, about 1.9 MB, while padding every row to that width would mean some 500 million
// cells, so the case shows what the padding costs. Each empty cell still holds a paragraph, which
// the format requires.
std::string wide_table_xml() {
  std::string body = "<w:tbl><w:tr>";
  for (int column = 0; column < WIDE_HEADER_CELLS; ++column) body += "<w:tc><w:p/></w:tc>";
  body += "</w:tr>";
  for (int row = 0; row < WIDE_TABLE_ROWS; ++row) {
    body += "<w:tr><w:tc>" + run(std::to_string(row)) + "</w:tc></w:tr>";
  }
  return wrap_body(body + "</w:tbl>");
}

std::string large_document_xml() {
  // Pictures are left out so that the part is text, lists and tables alone.
  const std::string pages = body_xml(false);
  std::string body;
  // Reserving the full size first keeps the appends from moving hundreds of megabytes. The loop
  // stops before a copy would reach the limit, so the body ends less than one copy short of 400
  // MiB.
  body.reserve(LARGE_MAIN_PART_BYTES + pages.size());
  while (body.size() + pages.size() < LARGE_MAIN_PART_BYTES) body += pages;
  return wrap_body(body);
}

// Every generated package gets this same set. The ids are the ones the body refers to: rIdLink for
// the hyperlinks and rIdImg0 to rIdImg49 for the pictures. The image files themselves are added by
// pages_document_entries alone.
std::string relationships_xml() {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rIdStyles\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
      "<Relationship Id=\"rIdNumbering\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering\" Target=\"numbering.xml\"/>"
      "<Relationship Id=\"rIdLink\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" Target=\"https://example.com/\" TargetMode=\"External\"/>";
  for (int index = 0; index < PICTURES; ++index) {
    xml += "<Relationship Id=\"rIdImg" + std::to_string(index) +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
           "Target=\"media/image" + std::to_string(index) + ".png\"/>";
  }
  return xml + "</Relationships>";
}

// Part names start with a slash here, unlike the names of the zip entries. The images need no
// override because the default for png covers them.
constexpr std::string_view CONTENT_TYPES =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/word/numbering.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>"
    "</Types>";

constexpr std::string_view PACKAGE_RELATIONSHIPS =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
    "</Relationships>";

// The style ids must match those body_xml writes, Heading1 to Heading3.
constexpr std::string_view STYLES =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading3\"><w:name w:val=\"heading 3\"/></w:style></w:styles>";

// Number 1 leads to abstract list 0, bullets on both levels; number 2 leads to abstract list 1,
// decimals with lower-case letters below. list_item uses just these two levels, and the abstract
// definitions must precede the numbers that refer to them.
constexpr std::string_view NUMBERING =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/></w:lvl><w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"bullet\"/></w:lvl></w:abstractNum>"
    "<w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/></w:lvl><w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"lowerLetter\"/></w:lvl></w:abstractNum>"
    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num><w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num></w:numbering>";

// One file of the package; compress chooses between deflate and plain storage.
struct Entry {
  std::string name;
  std::string data;
  bool compress;
};

// Supplies the parts that every document shares around the given main part. The main part is taken
// by value and moved on, since it can be hundreds of megabytes.
std::vector<Entry> package_entries(std::string main_part) {
  return {
      {"[Content_Types].xml", std::string(CONTENT_TYPES), true},
      {"_rels/.rels", std::string(PACKAGE_RELATIONSHIPS), true},
      {"word/document.xml", std::move(main_part), true},
      {"word/styles.xml", std::string(STYLES), true},
      {"word/numbering.xml", std::string(NUMBERING), true},
      {"word/_rels/document.xml.rels", relationships_xml(), true},
  };
}

// Adds the image files to the shared parts. The generator has its own seed, so the image bytes do
// not depend on how much text was drawn.
std::vector<Entry> pages_document_entries() {
  std::vector<Entry> entries = package_entries(document_xml());
  std::mt19937_64 random(7);
  for (int index = 0; index < PICTURES; ++index) {
    // The eight bytes are the PNG signature and count towards the size; random bytes follow, so
    // the rest is no decodable image. Random data does not shrink, which is why these entries are
    // stored uncompressed.
    std::string bytes = "\x89PNG\r\n\x1A\n";
    while (bytes.size() < PICTURE_BYTES) bytes += static_cast<char>(random());
    entries.push_back({"word/media/image" + std::to_string(index) + ".png", std::move(bytes), false});
  }
  return entries;
}

// Writes the package and answers its uncompressed size.
std::uint64_t write_package(const char* path, const std::vector<Entry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path, ZIP_CREATE | ZIP_TRUNCATE, &error);
  // Zero stands for failure, which works because a package with content never adds up to zero
  // bytes.
  if (archive == nullptr) return 0;
  std::uint64_t uncompressed = 0;
  for (const Entry& entry : entries) {
    // The last argument, 0, leaves the buffer with the caller: libzip neither copies nor frees it,
    // and reads it when the archive is closed.
    zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                             entry.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    uncompressed += entry.data.size();
  }
  if (zip_close(archive) != 0) return 0;  // the entries' buffers must live until here
  return uncompressed;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The peak resident size of this process's own memory. Not getrusage: a child started by
// posix_spawn inherits there the peak of the parent, which generated the documents.
long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line reads like "VmHWM:   20480 kB". Six characters skip the label, and atol passes over
    // the blanks and stops at the unit. The answer is -1 when there is no such line.
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Child process: reads the file and converts it the given number of times.
int convert_and_report(const char* path, int runs) {
  // This clock also covers reading the file, while run_start times each conversion alone.
  const auto start = std::chrono::steady_clock::now();
  std::ifstream file(path, std::ios::binary);
  const std::string data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<double> times;
  std::size_t markdown_bytes = 0;
  std::size_t warnings = 0;
  for (int attempt = 0; attempt < runs; ++attempt) {
    const auto run_start = std::chrono::steady_clock::now();
    const tovrel::Result<tovrel::ConversionResult> result =
        tovrel::convert_bytes(tovrel::byte_view(data), "docx", tovrel::ConversionOptions{});
    // The time is taken while the result is still alive, so freeing the Markdown is not counted.
    times.push_back(seconds_since(run_start));
    if (!result) {
      std::fprintf(stderr, "conversion failed: %s\n", result.error().display_text().c_str());
      return 1;
    }
    markdown_bytes = result->markdown.size();
    warnings = result->warnings.size();
  }
  // After sorting, the first time is the best and the one at size / 2 the median: index 2 of five
  // runs, index 1 of three. At least one run is needed, or there would be no first element.
  std::sort(times.begin(), times.end());
  std::printf("file                 %zu bytes\n", data.size());
  std::printf("markdown             %zu bytes, %zu warnings\n", markdown_bytes, warnings);
  std::printf("conversion time      best %.3f s, median %.3f s (%d runs)\n", times.front(),
              times[times.size() / 2], runs);
  std::printf("read and convert     %.3f s in all\n", seconds_since(start));
  std::printf("peak memory          %ld KiB\n", peak_resident_kib());
  // Each child overwrites this file, so the figure has to be read before the next case starts.
  std::ofstream(RESULT_PATH) << times[times.size() / 2] << "\n";
  return 0;
}

// The entries are a function and not data, so that each document is generated only when its turn
// comes and the large ones are never in memory together.
struct Case {
  const char* title;
  const char* path;
  std::vector<Entry> (*entries)();
  int runs;
  const char* targets;
};

// Writes and converts one document; false when either fails.
bool run_case(const Case& bench_case) {
  // The temporary entries are freed at the end of this statement, before the child starts, so this
  // process does not hold the document during the conversion.
  const std::uint64_t uncompressed = write_package(bench_case.path, bench_case.entries());
  if (uncompressed == 0) {
    std::fprintf(stderr, "could not write %s\n", bench_case.path);
    return false;
  }
  std::printf("\n%s\n", bench_case.title);
  std::printf("document             %s\n", bench_case.path);
  std::printf("uncompressed size    %llu bytes\n", static_cast<unsigned long long>(uncompressed));
  // The child writes to the same standard output through its own buffer. Without the flush, these
  // lines could appear after the child's when the output goes to a file or pipe.
  std::fflush(stdout);
  // /proc/self/exe is this very program, and its slash keeps the PATH lookup out of it. The
  // arguments must keep the form main checks for: the switch, the path and the number of runs.
  const ChildRun ours = run_child(
      {"/proc/self/exe", "--convert", bench_case.path, std::to_string(bench_case.runs)}, false);
  if (!ours.succeeded()) return false;
  std::printf("targets              %s\n", bench_case.targets);
  std::fflush(stdout);
  return true;
}

std::vector<Entry> many_pictures_entries() { return package_entries(many_pictures_xml()); }
std::vector<Entry> wide_table_entries() { return package_entries(wide_table_xml()); }
std::vector<Entry> large_document_entries() { return package_entries(large_document_xml()); }

// Runs pandoc once and sets its whole process time against our median conversion time, which has
// no program start in it. A pandoc that is missing and one that fails give the same message, and
// neither fails the benchmark.
void compare_with_pandoc() {
  const ChildRun pandoc =
      run_child({"pandoc", "-f", "docx", "-t", "gfm", DOCUMENT_PATH, "-o", "/dev/null"}, true);
  if (pandoc.succeeded()) {
    double ours_seconds = 0;
    std::ifstream(RESULT_PATH) >> ours_seconds;
    std::printf("pandoc -f docx -t gfm %.3f s (one run, process start included)\n", pandoc.seconds);
    // The value stays 0 when the result file cannot be read, and then there is no ratio to print.
    // At 2 s against 0.5 s the line says 4.0x.
    if (ours_seconds > 0) std::printf("pandoc / tovrel      %.1fx\n", pandoc.seconds / ours_seconds);
  } else {
    std::printf("pandoc               not available\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // This must come before anything is generated: the child is the same program, and would
  // otherwise build the documents and start children itself.
  if (argc == 4 && std::string_view(argv[1]) == "--convert") {
    return convert_and_report(argv[2], std::atoi(argv[3]));
  }

  const std::vector<Entry> pages = pages_document_entries();
  const std::uint64_t uncompressed = write_package(DOCUMENT_PATH, pages);
  if (uncompressed == 0) {
    std::fprintf(stderr, "could not write %s\n", DOCUMENT_PATH);
    return 1;
  }
  std::printf("document             %s, %d pages, %d paragraphs, %d pictures\n", DOCUMENT_PATH, PAGES,
              PARAGRAPHS, PICTURES);
  std::printf("uncompressed size    %llu bytes\n", static_cast<unsigned long long>(uncompressed));
  std::fflush(stdout);

  const ChildRun ours =
      run_child({"/proc/self/exe", "--convert", DOCUMENT_PATH, std::to_string(CONVERSION_RUNS)}, false);
  if (!ours.succeeded()) return 1;
  // The limit follows the size actually written: the 50 MB of pictures alone would make it 146,484
  // KiB. Targets are printed for the reader to compare and do not affect the exit status.
  std::printf("targets              < 1 s, < %llu KiB (3x the uncompressed size)\n",
              static_cast<unsigned long long>(3 * uncompressed / 1024));
  // The comparison comes before the other cases because their children replace the median it
  // reads.
  compare_with_pandoc();

  // The memory limit of the last case is three times its main part: 400 MiB is 409,600 KiB, and
  // three times that is 1,228,800 KiB.
  const std::vector<Case> cases = {
      {"50,000 pictures", PICTURES_PATH, many_pictures_entries, CONVERSION_RUNS, "< 0.2 s"},
      {"wide table: a 100,000-cell header row, 5,000 rows padded to it", WIDE_TABLE_PATH, wide_table_entries,
       CONVERSION_RUNS, "< 1 s, < 204800 KiB (200 MB)"},
      {"400 MiB main part", LARGE_PATH, large_document_entries, LARGE_CONVERSION_RUNS,
       "< 3 s, < 1228800 KiB (1.2 GB, 3x the main part)"},
  };
  for (const Case& bench_case : cases) {
    if (!run_case(bench_case)) return 1;
  }
  return 0;
}
