// The Word writer on a generated 2.3 MB document, alone and with 20 pictures of 1600 × 1200:
// time and peak memory of each, and pandoc's time for the same Markdown when it is installed.
// Each case runs in a child process of its own so that its peak memory is its own.

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <stb_image_write.h>

#include "ferlune/base64.hpp"
#include "ferlune/markdown_to_docx.hpp"

namespace {

// The 200 chapters of 5 sections give 1000 sections. The picture count must stay between 0 and
// kChapters, because pictures are placed every kChapters / pictures chapters and a larger count
// would make that interval zero.
constexpr int kChapters = 200;
constexpr int kSectionsPerChapter = 5;
constexpr std::size_t kTargetBytes = 2'300'000;
constexpr int kPictures = 20;
constexpr int kPictureWidth = 1600;
constexpr int kPictureHeight = 1200;
constexpr int kRepetitions = 3;

using Clock = std::chrono::steady_clock;

// The children report the writer's median time here, a page shared with the parent.
double* shared_seconds = nullptr;

// The process id keeps two simultaneous runs apart. The parent builds both names before it forks,
// so the child that writes the Markdown and the one that reads it use the same path.
std::string temporary_path(const char* name) {
  return (std::filesystem::temp_directory_path() / fmt::format("tessoly-docx-bench-{}-{}", getpid(), name)).string();
}

std::string section(int chapter, int number, int paragraphs) {
  std::string text = fmt::format("## Section {}.{}\n\n", chapter, number);
  for (int i = 0; i < paragraphs; ++i) {
    text += fmt::format(
        "Paragraph {} of section {}.{} has *emphasis*, **strong text**, a `code_span({})` and a "
        "[link to the reference](https://example.com/chapter/{}/section/{}#p{}), then plain words that "
        "run on for a while so that the line wraps in the editor and in the document alike.\n\n",
        i, chapter, number, i, chapter, number, i);
  }
  text += "1. First step with `make`\n2. Second step\n   - a nested point with *emphasis*\n3. Third step\n\n";
  text += "| Name | Value | Notes |\n|:-----|------:|:-----:|\n";
  for (int row = 0; row < 4; ++row) text += fmt::format("| item {} | {} | **note** {} |\n", row, row * 17, row);
  text += "\n```cpp\nint main() {\n  return run(argc, argv);\n}\n```\n\n";
  return text;
}

// Every section has `paragraphs` paragraphs, the first `extra` sections one more.
std::string generated_document(int pictures, int paragraphs, int extra) {
  std::string text;
  text.reserve(kTargetBytes + 100'000);
  int index = 0;
  for (int chapter = 1; chapter <= kChapters; ++chapter) {
    text += fmt::format("# Chapter {}\n\n", chapter);
    for (int number = 1; number <= kSectionsPerChapter; ++number) {
      // The index runs on across chapters, so the longer sections are the first ones in document
      // order, not the first ones of each chapter.
      text += section(chapter, number, paragraphs + (index++ < extra ? 1 : 0));
    }
    // With 20 pictures the interval is 10: chapters 10, 20 and so on up to 200 get references 0 to
    // 19, which match the zero-based positions in the image list.
    if (pictures > 0 && chapter % (kChapters / pictures) == 0) {
      text += fmt::format("![diagram](export-image-{})\n\n", chapter / (kChapters / pictures) - 1);
    }
  }
  return text;
}

// As many paragraphs as make the whole about 2.3 MB.
std::string generated_document(int pictures) {
  constexpr int kSections = kChapters * kSectionsPerChapter;
  // The search ends at the largest count whose document still fits kTargetBytes. One paragraph per
  // section has to fit, or the unsigned subtraction kTargetBytes - base below would wrap.
  int paragraphs = 1;
  while (generated_document(0, paragraphs + 1, 0).size() <= kTargetBytes) ++paragraphs;
  const std::size_t base = generated_document(0, paragraphs, 0).size();
  // One more paragraph per section grows the document by 1000 paragraphs, so the division gives
  // their average size. Paragraphs differ by a few bytes, since chapter and section numbers vary
  // in digits.
  const std::size_t per_paragraph = (generated_document(0, paragraphs + 1, 0).size() - base) / kSections;
  const int extra = static_cast<int>((kTargetBytes - base) / per_paragraph);
  // The sizes were measured without pictures, so the picture references come on top of the target
  // and the remaining text is identical in both cases.
  return generated_document(pictures, paragraphs, extra);
}

void append_bytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A diagram-like picture: mostly white with coloured bands, as the page draws them.
std::vector<ferlune::ExportImage> pictures(int count) {
  // Filling with 0xFF makes every pixel white and opaque; the bands below change only the three
  // colour bytes and leave alpha alone.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(kPictureWidth) * kPictureHeight * 4, 0xFF);
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      // Cells of 40 × 30 pixels are coloured when column plus row divides by 7: cell (0, 0) is,
      // and so are (7, 0) and (6, 1), which gives diagonal bands.
      if ((x / 40 + y / 30) % 7 != 0) continue;
      unsigned char* pixel = &pixels[(static_cast<std::size_t>(y) * kPictureWidth + x) * 4];
      pixel[0] = static_cast<unsigned char>(x % 256);
      pixel[1] = static_cast<unsigned char>(y % 256);
      pixel[2] = 0x80;
    }
  }
  std::string png;
  stbi_write_png_to_func(append_bytes, &png, kPictureWidth, kPictureHeight, 4, pixels.data(), kPictureWidth * 4);
  const std::string data = ferlune::encode_base64(png);
  // The PNG is encoded once and its Base64 repeated in each entry. The box is half the pixel size,
  // 800 × 600. With a count of 0 the raster is still built and the list is empty, so both cases
  // carry that cost before the call.
  return std::vector<ferlune::ExportImage>(static_cast<std::size_t>(count),
                                           {data, kPictureWidth / 2, kPictureHeight / 2});
}

// On Linux ru_maxrss is in kilobytes. It is a high-water mark that does not fall when memory is
// freed, which is why each case needs a fresh process.
long peak_kilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs in the child: builds the inputs, then times the writer.
int run_case(int picture_count, const std::string& markdown_copy) {
  const std::string markdown = generated_document(picture_count);
  const auto images = pictures(picture_count);
  // Taken after the inputs are built, so the report can show how much of the peak was already
  // there before the writer ran.
  const long before = peak_kilobytes();
  std::vector<double> seconds;
  std::size_t bytes = 0;
  for (int run = 0; run < kRepetitions; ++run) {
    const auto start = Clock::now();
    auto docx = ferlune::markdown_to_docx(markdown, images);
    // The clock is read while docx is still alive, so releasing the result is not part of the
    // measured time.
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!docx) {
      std::fprintf(stderr, "export failed: %s\n", docx.error().display_text().c_str());
      return 1;
    }
    bytes = docx->size();
  }
  // After sorting, the middle element is the median: index 1 of 3.
  std::sort(seconds.begin(), seconds.end());
  std::printf("%-28s %.2f MB Markdown -> %.2f MB DOCX: %.3f s (median of %d), peak %.0f MB (%.0f MB before the call)\n",
              picture_count ? fmt::format("with {} pictures", picture_count).c_str() : "alone",
              markdown.size() / 1e6, bytes / 1e6, seconds[seconds.size() / 2], kRepetitions,
              peak_kilobytes() / 1024.0, before / 1024.0);
  // The copy is written after the times and the peak have been taken, so file output affects
  // neither.
  if (!markdown_copy.empty()) std::ofstream(markdown_copy, std::ios::binary) << markdown;
  *shared_seconds = seconds[seconds.size() / 2];
  return 0;
}

// The defaults describe a failed child. The time here spans the whole child, input building
// included, so main takes the writer's time from shared_seconds and uses this one only for pandoc.
struct ChildResult {
  bool ok = false;
  double seconds = 0;
  long peak_kilobytes = 0;
};

template <class Body>
ChildResult in_child(Body body) {
  // Text still buffered at the fork would be copied into the child and printed twice.
  std::fflush(stdout);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int code = body();
    // _Exit runs no exit handlers and flushes no streams, so the child's report would be lost
    // without this flush.
    std::fflush(stdout);
    std::_Exit(code);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, whereas RUSAGE_CHILDREN would give the largest peak
  // among those already waited for.
  if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return {};
  // A child killed by a signal has no exit status and counts as failed, just like one with a
  // non-zero code.
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, std::chrono::duration<double>(Clock::now() - start).count(),
          usage.ru_maxrss};
}

bool pandoc_installed() { return std::system("command -v pandoc >/dev/null 2>&1") == 0; }

}  // namespace

int main() {
  // The mapping must exist before the first fork and be shared; in ordinary memory a child's write
  // would stay in its own copy.
  void* page = mmap(nullptr, sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return 1;
  shared_seconds = static_cast<double*>(page);
  const bool pandoc = pandoc_installed();
  const std::string markdown_path = temporary_path("input.md");
  const std::string pandoc_output = temporary_path("pandoc.docx");

  std::printf("Markdown-to-DOCX writer (targets: under 0.6 s and 200 MB alone)\n");
  const auto alone = in_child([&] { return run_case(0, pandoc ? markdown_path : std::string()); });
  // Read before the next case starts, because that child stores its own median in the same slot.
  const double writer_seconds = *shared_seconds;
  const auto with_pictures = in_child([] { return run_case(kPictures, {}); });
  if (!alone.ok || !with_pictures.ok) return 1;

  if (!pandoc) {
    std::printf("pandoc not installed\n");
    return 0;
  }
  const auto run = in_child([&] {
    execlp("pandoc", "pandoc", "-f", "gfm", "-t", "docx", "-o", pandoc_output.c_str(), markdown_path.c_str(),
           static_cast<char*>(nullptr));
    // execlp returns only when the program could not be started; 127 is the shell's code for a
    // command not found.
    return 127;
  });
  std::filesystem::remove(markdown_path);
  std::filesystem::remove(pandoc_output);
  if (!run.ok) {
    std::printf("pandoc failed\n");
    return 1;
  }
  // Pandoc's time includes process start and file access, while the writer's covers only the
  // conversion call. A ratio above 1 means pandoc took longer.
  std::printf("pandoc -f gfm -t docx, same Markdown: %.3f s, peak %.0f MB: %.1f times the writer's time\n", run.seconds,
              run.peak_kilobytes / 1024.0, run.seconds / writer_seconds);
  return 0;
}
