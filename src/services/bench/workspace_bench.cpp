// Speed of the workspace services on a large synthetic workspace, beside the same work done
// by find, grep and rg on the same tree in the same run.
//
//   workspace_bench [folder]   (default: a new folder below the system's temporary folder)
//
// Builds 20,000 Markdown files of about 10 KB in 2,000 folders (about 200 MB), then times
// build_file_tree against `find -name '*.md'`, search_files against `rg -iF` (every core, like
// the search) and `grep -rniF`, and repair_links after a rename that 2,000 files link to,
// beside `grep -rlF` and split into its scan, rewriting and writing (and, timed apart, letting
// go of the replaced files' old contents, which the command does after its answer). Each figure
// is the median of a few runs on a warm page cache, each tool's beside ours in the same run
// (other work on the machine slows both alike), and each search's processor time beside rg's;
// a ratio below 1 means faster than the tool beside it.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/emit.hpp"
#include "core/parallel_runs.hpp"
#include "services/file_system/file_io.hpp"
#include "services/file_system/file_save.hpp"
#include "services/file_system/file_tree.hpp"
#include "services/file_system/folder_watcher.hpp"
#include "services/link_repair/link_repair.hpp"
#include "services/search/search.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessoly;

constexpr int kTopFolders = 40;
constexpr int kSubfoldersEach = 50;     // 2,000 folders that hold files
constexpr int kFilesPerFolder = 10;     // 20,000 files
constexpr int kLinesPerFile = 125;      // about 10 KB a file
constexpr int kLinesPerHit = 100;       // the word is in 1% of lines
constexpr int kLinkingEvery = 10;       // 2,000 files link to the renamed file
constexpr int kRuns = 5;
constexpr const char* kWord = "needle";
// In one file of a thousand: the search reads every file, where the common word's 500-hit cap
// ends it early.
constexpr const char* kRareWord = "quetzalcoatlus";
constexpr int kRareEveryFiles = 1000;
constexpr const char* kAccentedWord = "quetzalcóatlus";

const char* const kVocabulary[] = {"markdown", "workspace", "folder", "editor",  "preview", "table",
                                   "heading",  "list",      "quote",  "emphasis", "code",   "image",
                                   "Résumé",   "naïve",     "über",   "link",     "note",   "draft"};

std::string make_line(std::mt19937& random, bool with_word) {
  std::string line;
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kVocabulary) - 1);
  const int insert_at = with_word ? static_cast<int>(random() % 8) : -1;
  for (int word = 0; line.size() < 76; ++word) {
    if (!line.empty()) line += ' ';
    line += word == insert_at ? (random() % 2 ? "Needle" : "NEEDLE") : kVocabulary[pick(random)];
  }
  return line + "\n";
}

struct Workspace {
  fs::path root;
  std::vector<std::string> files;
  std::uintmax_t bytes = 0;
  int linking_files = 0;
  std::vector<std::string> linking;  // the files that link to target.md
};

Workspace build_workspace(const fs::path& root) {
  Workspace workspace{root, {}, 0, 0, {}};
  std::mt19937 random(20240601);
  int line_number = 0;
  fs::create_directories(root);
  std::ofstream(root / "target.md") << "# The file every tenth file links to\n";
  for (int top = 0; top < kTopFolders; ++top) {
    for (int sub = 0; sub < kSubfoldersEach; ++sub) {
      const fs::path folder = root / ("part-" + std::to_string(top)) / ("chapter-" + std::to_string(sub));
      fs::create_directories(folder);
      for (int file = 0; file < kFilesPerFolder; ++file) {
        std::string text = "# Note " + std::to_string(file) + "\n\n";
        const bool links = workspace.files.size() % kLinkingEvery == 0;
        if (links) {
          text += "See [the target](../../target.md#top) for more.\n";
          ++workspace.linking_files;
        }
        for (int line = 0; line < kLinesPerFile; ++line) text += make_line(random, ++line_number % kLinesPerHit == 0);
        if (workspace.files.size() % kRareEveryFiles == 0) text += "A line that names the QUETZALCOATLUS once.\n";
        const fs::path path = folder / ("note-" + std::to_string(file) + ".md");
        std::ofstream(path, std::ios::binary) << text;
        workspace.bytes += text.size();
        workspace.files.push_back(path.string());
        if (links) workspace.linking.push_back(path.string());
      }
    }
  }
  return workspace;
}

double milliseconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median_of(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double median_ms(const std::function<void()>& work) {
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) times.push_back(milliseconds(work));
  return median_of(std::move(times));
}

// The median of `work` and of letting go the old contents it held, timed apart: the repair
// command lets them go on a task of its own, after its answer.
std::pair<double, double> median_ms_holding(const std::function<void(ReplacedContents&)>& work) {
  std::vector<double> times, releases;
  for (int run = 0; run < kRuns; ++run) {
    auto replaced = std::make_unique<ReplacedContents>();
    times.push_back(milliseconds([&] { work(*replaced); }));
    releases.push_back(milliseconds([&] { replaced.reset(); }));
  }
  return {median_of(std::move(times)), median_of(std::move(releases))};
}

double command_ms(const std::string& command) {
  return median_ms([&] {
    if (std::system(command.c_str()) == -1) std::fprintf(stderr, "could not run: %s\n", command.c_str());
  });
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Figures taken on a busy machine are noisy: each group of them is printed with the load.
void print_load() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

void print_row(const char* ours, double ours_ms, const char* theirs, double theirs_ms, const char* target) {
  std::printf("%-44s %9.1f ms   %-26s %9.1f ms   ratio %5.2f%s\n", ours, ours_ms, theirs, theirs_ms,
              ours_ms / theirs_ms, target);
}

// Processor time, every thread's added up, of this process or of the commands it ran.
double processor_ms(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto ms = [](const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The processor time of one run, on average: on a busy machine the cores a search shares its
// work among are shared with others, and what it costs them decides how long it waits.
double processor_ms_per_run(int who, const std::function<void()>& runs) {
  const double before = processor_ms(who);
  runs();
  return (processor_ms(who) - before) / kRuns;
}

// A search's wall time beside the tool's, then both processor times.
void print_search_row(const char* ours, const std::function<void()>& search, const std::string& command) {
  double ours_ms = 0, theirs_ms = 0;
  const double ours_cpu = processor_ms_per_run(RUSAGE_SELF, [&] { ours_ms = median_ms(search); });
  const double theirs_cpu = processor_ms_per_run(RUSAGE_CHILDREN, [&] { theirs_ms = command_ms(command); });
  print_row(ours, ours_ms, "rg -iF", theirs_ms, "   (target <= 1)");
  print_row("  processor time, all threads", ours_cpu, "rg -iF", theirs_cpu, "");
}

}  // namespace

int main(int argc, char** argv) {
  const bool own_folder = argc < 2;
  const fs::path root = own_folder ? fs::temp_directory_path() / ("tessoly-bench-" + std::to_string(std::random_device{}()))
                                   : fs::path(argv[1]);
  std::printf("Building the workspace in %s ...\n", root.c_str());
  Workspace workspace = build_workspace(root);
  std::printf("workspace: %zu Markdown files in %d folders, %.1f MB; \"%s\" in 1%% of lines; %d files link to target.md\n\n",
              workspace.files.size(), kTopFolders * (kSubfoldersEach + 1), workspace.bytes / 1e6, kWord,
              workspace.linking_files);

  print_load();
  const std::string folder = root.string();
  // Warm the page cache, so every tool reads from memory.
  command_ms("grep -rniF " + std::string(kWord) + " " + quoted(root) + " > /dev/null");

  std::size_t tree_nodes = 0;
  const double tree_ms = median_ms([&] {
    auto tree = build_file_tree(folder, 0, skipped_directory_names(), false);
    tree_nodes = tree ? tree->size() : 0;
  });
  const double find_ms = command_ms("find " + quoted(root) + " -name '*.md' > /dev/null");
  print_row("build_file_tree", tree_ms, "find -name '*.md'", find_ms, "   (target <= 1)");

  // What restore_folder does besides building the tree: the answer's text and the watcher.
  const auto tree = build_file_tree(folder, 0, skipped_directory_names(), false);
  std::size_t answer_bytes = 0;
  const double text_ms = median_ms([&] { answer_bytes = tree_json_text(*tree).size(); });
  print_row("  the tree's answer text", text_ms, "find -name '*.md'", find_ms, "");
  const double to_json_ms = median_ms([&] { to_json_text(to_json(*tree)); });
  print_row("  the same through a JSON value (to_json)", to_json_ms, "find -name '*.md'", find_ms, "");
  const auto options = [&] {
    WatcherOptions options;
    options.folder = folder;
    options.excluded = skipped_directory_names();
    return options;
  };
  const WatcherReports no_reports{[](const auto&) {}, [](const auto&) {}, [](const auto&) {}};
  std::shared_ptr<FolderWatcher> kept;
  const double along_ms = median_ms([&] {
    auto watcher = FolderWatcher::start_along_build(options(), no_reports, [&](const TreeWalkObserver& observer) {
      static_cast<void>(build_file_tree(folder, 0, skipped_directory_names(), false, &observer));
    });
    if (watcher) kept = *watcher;  // stopped at the next run, outside the time
  });
  kept.reset();
  print_row("  the tree built with the watch along (restore)", along_ms, "find -name '*.md'", find_ms, "   (target <= 1)");
  double stop_ms = 0;
  const double watcher_ms = median_ms([&] {
    auto watcher = FolderWatcher::start(options(), no_reports);
    stop_ms = milliseconds([&] { watcher = fail(std::string()); });
  });
  print_row("  a watcher walking the folder alone, start+stop", watcher_ms, "find -name '*.md'", find_ms, "");
  std::printf("  (stopping a watcher: %.1f ms; the answer holds %.2f MB)\n", stop_ms, answer_bytes / 1e6);

  print_load();
  std::size_t hits = 0;
  std::size_t rare_hits = 0;
  const auto rg = [&](const char* word) { return "rg -iF " + std::string(word) + " " + quoted(root) + " > /dev/null"; };
  print_search_row("search_files, a rare word (every file read)",
                   [&] { rare_hits = search_files(folder, workspace.files, kRareWord).size(); }, rg(kRareWord));
  // A needle that folding ASCII letters alone cannot find, in no file: every file is read, and
  // only the lines that hold its ASCII run "quetzalc" are lower-cased to be looked through.
  print_search_row("search_files, the same with an accent", [&] { search_files(folder, workspace.files, kAccentedWord); },
                   rg(kAccentedWord));
  print_search_row("search_folder as called (500-hit cap)", [&] { search_files(folder, workspace.files, kWord); }, rg(kWord));
  const double search_all_ms = median_ms([&] {
    // Without the 500-hit cap, so every line with the word becomes a hit.
    hits = search_files(folder, workspace.files, kWord, SIZE_MAX).size();
  });
  const std::string grep = "LC_ALL=C.UTF-8 grep -rniF " + std::string(kWord) + " " + quoted(root) + " > /dev/null";
  const double grep_ms = command_ms(grep);
  print_row("search_files, every hit (no hit cap)", search_all_ms, "grep -rniF (C.UTF-8)", grep_ms, "   (target <= 1)");
  print_load();

  // Each run renames the target one way and repairs; the next run renames it back.
  std::uint64_t rewritten = 0;
  bool forward = true;
  const auto [repair_ms, repair_release_ms] = median_ms_holding([&](ReplacedContents& replaced) {
    const std::string from = folder + (forward ? "/target.md" : "/renamed.md");
    const std::string to = folder + (forward ? "/renamed.md" : "/target.md");
    fs::rename(from, to);
    rewritten = repair_links(folder, from, to, workspace.files, nullptr, &replaced);
    forward = !forward;
  });
  // The same with each old content freed as its file is replaced, as the repair did before.
  const double repair_letting_go_ms = median_ms([&] {
    const std::string from = folder + (forward ? "/target.md" : "/renamed.md");
    const std::string to = folder + (forward ? "/renamed.md" : "/target.md");
    fs::rename(from, to);
    repair_links(folder, from, to, workspace.files);
    forward = !forward;
  });
  const double grep_links_ms = command_ms("LC_ALL=C.UTF-8 grep -rlF 'target.md' " + quoted(root) + " > /dev/null");
  // The same walk with nothing to rewrite: a rename of a file no other file links to reads and
  // scans every file and writes none.
  std::ofstream(root / "lonely.md") << "# Nobody links here\n";
  bool lonely_forward = true;
  const double scan_ms = median_ms([&] {
    const std::string from = folder + (lonely_forward ? "/lonely.md" : "/lonely-renamed.md");
    const std::string to = folder + (lonely_forward ? "/lonely-renamed.md" : "/lonely.md");
    fs::rename(from, to);
    repair_links(folder, from, to, workspace.files);
    lonely_forward = !lonely_forward;
  });
  fs::remove(root / "lonely.md");
  fs::remove(root / "lonely-renamed.md");
  // Its parts beside the scan, each shared among the cores as the repair shares them: the
  // linking files' texts rewritten in memory, and those texts saved in batches.
  std::vector<std::string> linking_texts;
  for (const std::string& file : workspace.linking) {
    auto text = read_utf8_file(file);
    linking_texts.push_back(text ? *text : std::string());
  }
  const std::string target = folder + "/target.md";
  const std::string renamed = folder + "/renamed.md";
  const double rewrite_ms = median_ms([&] {
    for_each_run_on_cores(linking_texts.size(), 8, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        static_cast<void>(rewrite_links_in_text(folder, target, renamed, workspace.linking[i], linking_texts[i]));
      }
    });
  });
  std::mutex replaced_lock;
  const auto [write_ms, write_release_ms] = median_ms_holding([&](ReplacedContents& replaced) {
    for_each_run_on_cores(linking_texts.size(), kSavesPerBatch, [&](std::size_t begin, std::size_t end) {
      std::vector<FileSave> saves;
      for (std::size_t i = begin; i < end; ++i) saves.push_back({workspace.linking[i], linking_texts[i], {}});
      ReplacedContents batch;
      static_cast<void>(save_files(saves, &batch));
      const std::lock_guard hold(replaced_lock);
      replaced.take(std::move(batch));
    });
  });
  print_row("repair_links (2,000 of 20,000 files)", repair_ms, "grep -rlF target.md", grep_links_ms, "   (target <= 1.5)");
  print_row("  scan: a repair with no file to rewrite", scan_ms, "grep -rlF target.md", grep_links_ms, "");
  print_row("  rewrite: the 2,000 texts in memory", rewrite_ms, "grep -rlF target.md", grep_links_ms, "");
  print_row("  write: the 2,000 rewritten files saved", write_ms, "grep -rlF target.md", grep_links_ms, "");
  // Where freed blocks are discarded at once (a "discard" mount), these hold the rename's wait.
  print_row("  old contents let go after the answer", repair_release_ms, "grep -rlF target.md", grep_links_ms, "");
  print_row("  old contents of the write row let go", write_release_ms, "grep -rlF target.md", grep_links_ms, "");
  print_row("  the repair freeing each as it is replaced", repair_letting_go_ms, "grep -rlF target.md", grep_links_ms,
            "");
  print_load();

  std::printf("\n%u cores; ", std::thread::hardware_concurrency());
  std::printf("checks: %zu top-level tree entries, %zu hits, %zu of the rare word, %llu files rewritten per repair\n",
              tree_nodes, hits, rare_hits, static_cast<unsigned long long>(rewritten));
  if (own_folder) fs::remove_all(root);
  return 0;
}
