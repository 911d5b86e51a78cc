#pragma once

// Text rules that repair the traces of print layout in rendered Markdown. Nothing here fails.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

// Each switch names one step of cleanup_markdown, in the order they run; the defaults are the
// values of the import.
struct CleanupOptions {
  bool normalize_unicode = true;
  bool normalize_bullets = true;
  bool remove_page_numbers = true;
  bool replace_ligatures = true;
  bool dehyphenate = true;
  bool strip_private_use = false;
  bool strip_replacement_chars = true;
  bool reflow_paragraphs = true;
  bool join_list_markers = true;
  bool join_cjk_lines = true;
  bool squeeze_spaces = true;
  // Read by pdf_to_markdown: a leading front-matter block is kept out of the clean-up.
  bool preserve_front_matter = true;
  // The longest run of newlines kept; 0 switches the step off. Two keep the blank line between
  // paragraphs.
  std::uint8_t max_newlines = 2;
};

// Built once per conversion, read-only afterwards: safe to use from several threads.
class CleanupPipeline {
 public:
  explicit CleanupPipeline(const CleanupOptions& options);
  CleanupPipeline(CleanupPipeline&&) = default;
  ~CleanupPipeline();

  const CleanupOptions& options() const { return options_; }
  std::string clean(std::string_view text) const;

  struct Patterns;

 private:
  std::string clean_prose(std::string_view text) const;

  CleanupOptions options_;
  std::vector<std::pair<std::string, std::string>> ligatures_;
  std::unique_ptr<Patterns> patterns_;
};

CleanupPipeline new_cleanup_pipeline(const CleanupOptions& options);
std::string cleanup_markdown(const CleanupPipeline& pipeline, std::string_view text);

}  // namespace veltrane
