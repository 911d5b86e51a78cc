// Converts large HTML, CSV, JSON and XML files built from the committed test documents and prints
// each conversion's time and peak memory, with the same figures of pandoc, jq and xmllint on the
// same files where they are installed. pandoc takes minutes and gigabytes on these inputs, so it
// runs only with TOVREL_BENCH_PANDOC=1.
//
// Every conversion runs in a process of its own, so that its peak memory is its own; the peak
// includes the copy of the input the process reads.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "tovrel/tovrel.hpp"

namespace {

using tovrel::bench::ChildRun;
using tovrel::bench::run_child;

constexpr int CONVERSION_RUNS = 3;
constexpr const char* RESULT_PATH = "/tmp/tovrel-text-formats-bench.result";
constexpr int HTML_COPIES = 40;
constexpr std::size_t CSV_BYTES = 53'000'000;
constexpr std::size_t JSON_BYTES = 23'000'000;
constexpr std::size_t XML_BYTES = 22'000'000;

struct Format {
  std::string extension;
  std::string path;
  std::string target;
  std::vector<std::string> other_tool;  // the file's path is appended
  bool other_tool_is_pandoc;
};

// Read in one piece, so that the copy of the input costs its size and no more.
std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  std::string data(static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0)), '\0');
  file.seekg(0);
  file.read(data.data(), static_cast<std::streamsize>(data.size()));
  return data;
}

std::string fixture(std::string_view name) {
  return read_file(std::string(TOVREL_FIXTURE_DIR) + "/" + std::string(name));
}

std::string html_input() {
  const std::string page = fixture("user-manual.html");
  std::string html;
  for (int copy = 0; copy < HTML_COPIES; ++copy) html += page;
  return html;
}

std::string csv_input() {
  const std::string table = fixture("mtcars.csv");
  const std::size_t body = table.find('\n') + 1;
  std::string csv = table.substr(0, body);
  while (csv.size() < CSV_BYTES) csv.append(table, body);
  return csv;
}

std::string json_input() {
  const std::string countries = fixture("iso_3166-1.json");
  std::string json = "[";
  while (json.size() < JSON_BYTES) {
    if (json.size() > 1) json += ",";
    json += countries;
  }
  return json + "]";
}

std::string xml_input() {
  const std::string schema = fixture("org.gnome.desktop.background.gschema.xml");
  const std::string body = schema.substr(schema.find("?>") + 2);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<schemas>";
  while (xml.size() < XML_BYTES) xml += body;
  return xml + "</schemas>\n";
}

// Child process: converts the file once and leaves the time and the Markdown's length in
// RESULT_PATH. One conversion per process, since the allocator keeps memory between runs.
int convert_once(const std::string& path, const std::string& extension) {
  const std::string data = read_file(path);
  const auto start = std::chrono::steady_clock::now();
  const tovrel::Result<tovrel::ConversionResult> result =
      tovrel::convert_bytes(tovrel::byte_view(data), extension, tovrel::ConversionOptions{});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!result) {
    std::fprintf(stderr, "conversion failed: %s\n", result.error().display_text().c_str());
    return 1;
  }
  std::ofstream(RESULT_PATH) << seconds << " " << result->markdown.size() << "\n";
  return 0;
}

struct OurRuns {
  std::vector<double> seconds;
  long peak_kib = 0;
  std::size_t markdown_bytes = 0;
};

std::optional<OurRuns> run_ours(const Format& format) {
  OurRuns runs;
  for (int attempt = 0; attempt < CONVERSION_RUNS; ++attempt) {
    const ChildRun child =
        run_child({"/proc/self/exe", "--convert", format.path, format.extension}, false);
    if (!child.succeeded()) return std::nullopt;
    double seconds = 0;
    std::ifstream(RESULT_PATH) >> seconds >> runs.markdown_bytes;
    runs.seconds.push_back(seconds);
    runs.peak_kib = std::max(runs.peak_kib, child.peak_kib);
  }
  std::sort(runs.seconds.begin(), runs.seconds.end());
  return runs;
}

bool write_file(const std::string& path, const std::string& data) {
  std::ofstream file(path, std::ios::binary);
  file << data;
  return static_cast<bool>(file);
}

struct Input {
  Format format;
  std::string (*make)();
};

const std::vector<Input>& inputs() {
  static const std::vector<Input> all = {
      {{"html", "/tmp/tovrel-bench.html", "<= 1.5 s, <= 300 MB",
        {"pandoc", "-f", "html", "-t", "gfm", "-o", "/dev/null"}, true}, html_input},
      {{"csv", "/tmp/tovrel-bench.csv", "<= 1 s, <= 3x the input",
        {"pandoc", "-f", "csv", "-t", "gfm", "-o", "/dev/null"}, true}, csv_input},
      {{"json", "/tmp/tovrel-bench.json", "<= 1 s, <= 400 MB", {"jq", "."}, false}, json_input},
      {{"xml", "/tmp/tovrel-bench.xml", "no slower than xmllint, <= 100 MB",
        {"xmllint", "--format"}, false}, xml_input},
  };
  return all;
}

// Child process: writes the input of one format. The benchmark itself never holds an input,
// so that nothing of it can count in the figures of the processes it starts.
int generate(std::string_view extension) {
  for (const Input& input : inputs()) {
    if (input.format.extension == extension) return write_file(input.format.path, input.make()) ? 0 : 1;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--convert") return convert_once(argv[2], argv[3]);
  if (argc == 3 && std::string_view(argv[1]) == "--generate") return generate(argv[2]);

  const bool with_pandoc = std::getenv("TOVREL_BENCH_PANDOC") != nullptr;
  int status = 0;
  for (const Input& input : inputs()) {
    const Format& format = input.format;
    if (!run_child({"/proc/self/exe", "--generate", format.extension}, false).succeeded()) {
      std::fprintf(stderr, "could not write %s\n", format.path.c_str());
      return 1;
    }
    const auto input_bytes = static_cast<double>(std::filesystem::file_size(format.path));
    std::printf("%s: %s, %.0f bytes\n", format.extension.c_str(), format.path.c_str(), input_bytes);
    std::fflush(stdout);
    const std::optional<OurRuns> ours = run_ours(format);
    if (!ours) {
      status = 1;
      continue;
    }
    std::printf("  markdown           %zu bytes\n", ours->markdown_bytes);
    std::printf("  tovrel             best %.3f s, median %.3f s (%d runs, one per process)\n",
                ours->seconds.front(), ours->seconds[ours->seconds.size() / 2], CONVERSION_RUNS);
    std::printf("  tovrel peak memory %ld KiB (%.1fx the input)\n", ours->peak_kib,
                1024.0 * static_cast<double>(ours->peak_kib) / input_bytes);
    std::printf("  target             %s\n", format.target.c_str());
    const std::string tool = format.other_tool.front();
    if (format.other_tool_is_pandoc && !with_pandoc) {
      std::printf("  %-18s skipped (minutes and gigabytes; set TOVREL_BENCH_PANDOC=1)\n", tool.c_str());
      continue;
    }
    std::vector<std::string> command = format.other_tool;
    command.push_back(format.path);
    const ChildRun other = run_child(command, true);
    std::string shown;
    for (const std::string& word : format.other_tool) shown += (shown.empty() ? "" : " ") + word;
    if (other.succeeded()) {
      std::printf("  %-18s %.3f s, peak memory %ld KiB (one run, process start included)\n",
                  shown.c_str(), other.seconds, other.peak_kib);
    } else {
      std::printf("  %-18s not available\n", shown.c_str());
    }
    std::fflush(stdout);
  }
  return status;
}
