// Converts Debian's PDF manuals and a few generated worst cases to Markdown and prints, per
// file, the time and peak memory of the conversion beside those of pdftotext on the same file.
//
// Each run is a child process of its own (this program with --convert, or pdftotext). Its peak
// memory is its VmHWM, read while it runs: the rusage figure would start from this process's
// own size, which the child shares until it execs. The manuals are read from their installed packages and unzipped into
// a scratch folder; a file whose package is missing is passed over.

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/pdf_writer.hpp"
#include "veltrane/veltrane.hpp"

extern char** environ;

namespace {

constexpr const char* SCRATCH = "/tmp/veltrane-bench";
constexpr int RUNS = 3;
// The content bomb inflates to this many bytes, far past the content-stream limit.
constexpr std::size_t BOMB_BYTES = std::size_t{1} << 30;
constexpr int BFRANGE_LINES = 3000;
constexpr int FORM_LEVELS = 12;
constexpr int FORM_DRAWS_PER_LEVEL = 10;
// A run still going after this is stopped and reported as such (pdftotext on the form bomb).
constexpr double TIME_LIMIT_SECONDS = 20;
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(1);

struct Source {
  std::string label;
  std::string path;  // a .gz is unzipped first
};

const Source MANUALS[] = {
    {"fontconfig-user.pdf", "/usr/share/doc/fontconfig/fontconfig-user.pdf.gz"},
    {"bzip2 manual.pdf", "/usr/share/doc/bzip2/manual.pdf.gz"},
    {"groff automake.pdf", "/usr/share/doc/groff-base/pdf/automake.pdf.gz"},
    {"groff slide-demo.pdf", "/usr/share/doc/groff-base/examples/mom/slide-demo.pdf.gz"},
    {"groff pdfmark.pdf", "/usr/share/doc/groff-base/pdf/pdfmark.pdf.gz"},
    {"xpdfimport_err.pdf", "/usr/lib/libreoffice/share/xpdfimport/xpdfimport_err.pdf"},
    {"nettle.pdf", "/usr/share/doc/nettle-dev/nettle.pdf.gz"},
    {"valgrind_manual.pdf", "/usr/share/doc/valgrind/valgrind_manual.pdf.gz"},
};

struct ChildRun {
  bool succeeded = false;
  bool timed_out = false;
  double seconds = 0;
  long peak_kib = 0;
};

// The high-water mark of the process's resident memory, or 0 once it has gone.
long peak_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Runs the program with standard output (and error, when quiet) sent to /dev/null, or to the file.
ChildRun run_child(std::vector<std::string> arguments, const std::string& output = "/dev/null") {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  ChildRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      run.peak_kib = std::max(run.peak_kib, peak_resident_kib(pid));
      run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (run.seconds > TIME_LIMIT_SECONDS && !run.timed_out) {
        kill(pid, SIGKILL);
        run.timed_out = true;
      }
      std::this_thread::sleep_for(POLL_INTERVAL);
    }
    run.succeeded = !run.timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// The best time and the highest peak of a few runs.
ChildRun measure(const std::vector<std::string>& arguments) {
  ChildRun best;
  for (int attempt = 0; attempt < RUNS; ++attempt) {
    const ChildRun run = run_child(arguments);
    if (attempt == 0 || run.seconds < best.seconds) best.seconds = run.seconds;
    best.peak_kib = std::max(best.peak_kib, run.peak_kib);
    best.succeeded = run.succeeded;
    best.timed_out = run.timed_out;
    if (!run.succeeded) break;
  }
  return best;
}

bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A page whose content stream inflates to a gigabyte of spaces.
std::string content_bomb() {
  std::string packed;
  Pl_String sink("bomb", nullptr, packed);
  Pl_Flate deflate("deflate", &sink, Pl_Flate::a_deflate);
  const std::string chunk(std::size_t{1} << 20, ' ');
  for (std::size_t written = 0; written < BOMB_BYTES; written += chunk.size()) {
    deflate.write(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
  }
  deflate.finish();
  veltrane::testing::TestDocument document = veltrane::testing::make_document({{"", "<< >>", "/Contents 4 0 R"}});
  document.writer.add_stream("/Filter /FlateDecode", packed);
  return document.writer.finish(document.catalog);
}

// A font whose ToUnicode map has thousands of lines that each cover every code.
std::string to_unicode_bomb() {
  std::string map = "begincmap\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" +
                    std::to_string(BFRANGE_LINES) + " beginbfrange\n";
  for (int line = 0; line < BFRANGE_LINES; ++line) map += "<00000000> <FFFFFFFF> <0041>\n";
  map += "endbfrange\nendcmap\n";
  return veltrane::testing::pdf_with_font("<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /ToUnicode {ToUnicode} >>",
                                          map, "BT /F1 12 Tf <00410042> Tj ET");
}

// Twelve levels of forms, each drawing the next ten times.
std::string form_bomb() {
  veltrane::testing::PdfWriter writer;
  const int catalog = writer.add("<< /Type /Catalog /Pages 2 0 R >>");
  writer.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  const int page = writer.reserve();
  const int font = writer.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::vector<int> forms;
  for (int level = 0; level < FORM_LEVELS; ++level) forms.push_back(writer.reserve());
  for (int level = 0; level < FORM_LEVELS; ++level) {
    std::string content = "BT /F1 10 Tf (level " + std::to_string(level) + ") Tj ET";
    std::string resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >>";
    if (level + 1 < FORM_LEVELS) {
      for (int draw = 0; draw < FORM_DRAWS_PER_LEVEL; ++draw) content += " /Next Do";
      resources += " /XObject << /Next " + std::to_string(forms[level + 1]) + " 0 R >>";
    }
    writer.set_stream(forms[level], "/Subtype /Form /BBox [0 0 612 792] /Resources " + resources + " >>", content);
  }
  const int content = writer.add_stream("", "/Top Do");
  writer.set(page, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Top " + std::to_string(forms[0]) +
                       " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>");
  return writer.finish(catalog);
}

// Child process: the whole conversion, its Markdown on standard output.
int convert(const char* path) {
  std::ifstream file(path, std::ios::binary);
  const std::string data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const veltrane::Result<std::string> markdown = veltrane::pdf_to_markdown(data);
  if (!markdown) {
    std::fprintf(stderr, "%s\n", markdown.error().display_text().c_str());
    return 1;
  }
  std::fwrite(markdown->data(), 1, markdown->size(), stdout);
  return 0;
}

void print_outline(const std::vector<veltrane::OutlineItem>& items, int depth) {
  for (const veltrane::OutlineItem& item : items) {
    std::printf("%d\t%s\n", depth, item.title.c_str());
    print_outline(item.children, depth + 1);
  }
}

// For the quality script: the outline's depth (from 1) and title, one item a line, depth first.
int outline(const char* path) {
  std::ifstream file(path, std::ios::binary);
  const std::string data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  auto backend = veltrane::DocumentBackend::load(data);
  if (!backend) return 1;
  if (const auto items = veltrane::read_outline(*backend)) print_outline(*items, 1);
  return 0;
}

void print_row(const std::string& label, const ChildRun& ours, const ChildRun* theirs) {
  std::printf("%-24s %8.3f s %8.1f MiB", label.c_str(), ours.seconds, ours.peak_kib / 1024.0);
  if (!ours.succeeded) std::printf(ours.timed_out ? " (stopped)" : " (failed)");
  if (theirs != nullptr && theirs->timed_out) {
    std::printf("   stopped after %.0f s at %.1f MiB", TIME_LIMIT_SECONDS, theirs->peak_kib / 1024.0);
  } else if (theirs != nullptr && theirs->succeeded) {
    std::printf("   %8.3f s %8.1f MiB   %5.2fx time %5.2fx memory", theirs->seconds, theirs->peak_kib / 1024.0,
                ours.seconds / theirs->seconds, static_cast<double>(ours.peak_kib) / theirs->peak_kib);
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--convert") return convert(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "--outline") return outline(argv[2]);

  mkdir(SCRATCH, 0755);
  std::vector<std::pair<std::string, std::string>> files;  // label, path
  for (const Source& source : MANUALS) {
    if (!exists(source.path)) {
      std::printf("%-24s not installed (%s)\n", source.label.c_str(), source.path.c_str());
      continue;
    }
    std::string path = source.path;
    if (path.ends_with(".gz")) {
      path = std::string(SCRATCH) + "/" + std::to_string(files.size()) + ".pdf";
      if (!run_child({"gzip", "-dc", source.path}, path).succeeded) continue;
    }
    files.emplace_back(source.label, path);
  }
  const std::string apache = std::string(SCRATCH) + "/apache-license.pdf";
  if (run_child({"pango-view", "-q", "--output=" + apache, "/usr/share/common-licenses/Apache-2.0"}).succeeded) {
    files.emplace_back("pango-view Apache-2.0", apache);
  }
  const std::pair<std::string, std::string> bombs[] = {
      {"content Flate bomb", content_bomb()},
      {"ToUnicode range bomb", to_unicode_bomb()},
      {"nested forms bomb", form_bomb()},
  };
  for (const auto& [label, bytes] : bombs) {
    const std::string path = std::string(SCRATCH) + "/" + std::to_string(files.size()) + "-bomb.pdf";
    write_file(path, bytes);
    files.emplace_back(label, path);
  }

  const bool have_pdftotext = run_child({"pdftotext", "-v"}).succeeded;
  std::printf("%-24s %19s   %19s   (best of %d runs, peak of the process)\n", "file", "veltrane",
              have_pdftotext ? "pdftotext" : "(no pdftotext)", RUNS);
  for (const auto& [label, path] : files) {
    const ChildRun ours = measure({"/proc/self/exe", "--convert", path});
    if (have_pdftotext) {
      const ChildRun theirs = measure({"pdftotext", path, "/dev/null"});
      print_row(label, ours, &theirs);
    } else {
      print_row(label, ours, nullptr);
    }
  }
  std::printf("targets: at most 2x pdftotext's time and 3x its peak memory (+16 MiB);\n"
              "the bombs within seconds under 1 GiB\n");
  return 0;
}
