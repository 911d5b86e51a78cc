/*
 * Checks the cleanup rules with a table of input, options and expected text, run through the same
 * two calls that the import uses. Most cases switch on one rule at a time to show its effect
 * alone; the "import" cases run the default settings to show how the rules work together. A second
 * test pins those defaults.
 */
#include <gtest/gtest.h>

#include <map>

#include "veltrane/cleanup.hpp"

namespace veltrane {
namespace {

using namespace std::string_literals;

// Each switch is set explicitly because a default-constructed CleanupOptions has most of them on.
// A max_newlines of 0 also disables the limit on newline runs.
CleanupOptions no_cleanup() {
  return {.normalize_unicode = false, .normalize_bullets = false, .remove_page_numbers = false,
          .replace_ligatures = false, .dehyphenate = false, .strip_private_use = false,
          .strip_replacement_chars = false, .reflow_paragraphs = false, .join_list_markers = false,
          .join_cjk_lines = false, .squeeze_spaces = false, .preserve_front_matter = false, .max_newlines = 0};
}

// Switches by name, all others off; "import" stands for the import's settings.
CleanupOptions switches(const std::vector<std::string>& names, std::uint8_t max_newlines = 0) {
  // Member pointers let a case name its switches as strings. A name missing from this map makes
  // at() below throw, so a misspelt switch fails the test instead of being ignored.
  static const std::map<std::string, bool CleanupOptions::*> FIELDS = {
      {"normalize_unicode", &CleanupOptions::normalize_unicode},
      {"normalize_bullets", &CleanupOptions::normalize_bullets},
      {"remove_page_numbers", &CleanupOptions::remove_page_numbers},
      {"replace_ligatures", &CleanupOptions::replace_ligatures},
      {"dehyphenate", &CleanupOptions::dehyphenate},
      {"strip_private_use", &CleanupOptions::strip_private_use},
      {"strip_replacement_chars", &CleanupOptions::strip_replacement_chars},
      {"reflow_paragraphs", &CleanupOptions::reflow_paragraphs},
      {"join_list_markers", &CleanupOptions::join_list_markers},
      {"join_cjk_lines", &CleanupOptions::join_cjk_lines},
      {"squeeze_spaces", &CleanupOptions::squeeze_spaces},
  };
  // Applies only when "import" is the sole name, and the max_newlines argument is then ignored in
  // favour of the default.
  if (names == std::vector<std::string>{"import"}) return CleanupOptions{};
  CleanupOptions options = no_cleanup();
  for (const std::string& name : names) options.*FIELDS.at(name) = true;
  options.max_newlines = max_newlines;
  return options;
}

// Some results come from how a pattern treats newlines. In "above\n\n7\n\nbelow" the blanks around
// the number match line breaks too, so the match takes "\n7\n" and a single empty line remains. In
// "para\n\n## Heading" reflow restores the two newlines of the paragraph break and adds one for
// the heading; no newline limit is set there, so all three stay.
TEST(Cleanup, Rules) {
  const struct {
    // The case "a\0Hb" needs the s suffix, since a plain literal would end at the zero character.
    // It shows that text equal to an internal heading marker is turned into a newline.
    std::string input;
    // The import cases with fences show that a listing keeps its spacing, its number-only line and
    // its hyphen at a line end. A three-backtick line does not close a four-backtick fence, and an
    // open fence protects everything to the end.
    CleanupOptions options;
    // Prose is trimmed at both ends even with all switches off, no-break and ideographic spaces
    // included, so expected texts have no outer blanks.
    std::string output;
  } cases[] = {
      {"  \n text \t\n", switches({}), "text"},
      {"cafe\u0301 \uFB01", switches({"normalize_unicode"}), "caf\u00E9 \uFB01"},
      {"\uFB00\uFB01\uFB02\uFB03\uFB04\uFB05\uFB06", switches({"replace_ligatures"}), "fffifl" "ffiffl" "stst"},
      {"\u25CF a \u25CB \u25A0 \u25A1 \u25C6 \u25C7 \u25AA \u25AB \u25BA \u25BB \u25B8", switches({"normalize_bullets"}),
       "\u2022 a \u2022 \u2022 \u2022 \u2022 \u2022 \u2022 \u2022 \u2022 \u2022 \u25B8"},
      {"a\uE000b\U000F0000c\U0010FFFDd\uF8FFe", switches({"strip_private_use"}), "abcde"},
      {"a\uFFFDb", switches({"strip_replacement_chars"}), "ab"},
      {"text\n12\nmore\n- 3 -\n\u2013 4 \u2014\n2019\n\u0661\u0662\nend", switches({"remove_page_numbers"}), "text\n\nmore\n\n\n\n\nend"},
      {"above\n\n7\n\nbelow", switches({"remove_page_numbers"}), "above\n\nbelow"},
      {"page 12 of 40\n-1-", switches({"remove_page_numbers"}), "page 12 of 40"},
      {"co-\noperate and well-known, non- trivial; Up-\nTown", switches({"dehyphenate"}), "cooperate and well-known, nontrivial; Up-\nTown"},
      {"x-\n\ny", switches({"dehyphenate"}), "x-\n\ny"},
      {"1.\nItem\n(2)\nNext\n\u2022\nBullet", switches({"join_list_markers"}), "1. Item\n(2) Next\n\u2022 Bullet"},
      {"released in 2019.\nThe next\nversion 10.\nfollowed", switches({"join_list_markers"}),
       "released in 2019.\nThe next\nversion 10.\nfollowed"},
      {"-----\nrule", switches({"join_list_markers"}), "----- rule"},
      {"-i-\n\n# Heading\n\nx -\n\ny", switches({"join_list_markers"}), "-i-\n\n# Heading\n\nx -\n\ny"},
      {"\uAC00.\nitem \u2776\nnext", switches({"join_list_markers"}), "\uAC00.item \u2776 next"},
      {"\u6F22\n\u5B57\n\u304B", switches({"join_cjk_lines"}), "\u6F22\u5B57\n\u304B"},
      {"\u6F22a\n\u5B57 \u6F22.\n\u5B57", switches({"join_cjk_lines"}), "\u6F22a\u5B57 \u6F22.\n\u5B57"},
      {"\u6F22\n\n\n\u5B57", switches({"join_cjk_lines"}), "\u6F22\n\n\u5B57"},
      {"One line\nand its rest.\nNext one\n\n\nafter a gap", switches({"reflow_paragraphs"}),
       "One line and its rest.\nNext one\n\nafter a gap"},
      {"text\n# Heading\nmore\n- item\n1. first\n| a |\nend", switches({"reflow_paragraphs"}),
       "text \n# Heading more \n- item \n1. first \n| a | end"},
      {"para\n\n## Heading", switches({"reflow_paragraphs"}), "para\n\n\n## Heading"},
      {"a\0Hb"s, switches({"reflow_paragraphs"}), "a\nb"},
      {"a    b  c", switches({"squeeze_spaces"}), "a  b  c"},
      {"a\n\n\nb\n\nc\nd", switches({}, 1), "a\nb\nc\nd"},
      {"a\n\n\n\nb\n\nc", switches({}, 2), "a\n\nb\n\nc"},
      {"\u00A0\u3000text\u2003", switches({}), "text"},
      {"# Title\n\nThe first line of a para-\ngraph goes on\nhere.\n\n12\n\n\u25CF\nan item", switches({"import"}),
       "# Title\n\nThe first line of a paragraph goes on here.\n\n\u2022 an item"},
      {"Text from 1990 to 2019.\nThe next sentence.", switches({"import"}), "Text from 1990 to 2019.\nThe next sentence."},
      {"Text\nruns on.\n\n```\nint    x;\n\n\n\n12\n    y-\nz\n```\n\nMore\ntext", switches({"import"}),
       "Text runs on.\n\n```\nint    x;\n\n\n\n12\n    y-\nz\n```\n\nMore text"},
      {"a\n````\n```\nstill    code\n````\nb", switches({"import"}), "a\n\n````\n```\nstill    code\n````\n\nb"},
      {"open\n```\nx    y", switches({"import"}), "open\n\n```\nx    y"},
  };
  // The options differ from case to case, so each one builds its own pipeline. EXPECT_EQ lets the
  // loop go on after a mismatch, and the streamed input tells which case failed.
  for (const auto& item : cases) {
    const CleanupPipeline pipeline = new_cleanup_pipeline(item.options);
    EXPECT_EQ(cleanup_markdown(pipeline, item.input), item.output) << item.input;
  }
}

TEST(Cleanup, ImportSwitches) {
  const CleanupOptions options;
  EXPECT_TRUE(options.normalize_unicode && options.normalize_bullets && options.remove_page_numbers && options.replace_ligatures &&
              options.dehyphenate && options.strip_replacement_chars && options.reflow_paragraphs && options.join_list_markers &&
              options.join_cjk_lines && options.squeeze_spaces && options.preserve_front_matter);
  // Private-use characters survive an import; this is the one switch that is off by default.
  EXPECT_FALSE(options.strip_private_use);
  // Two newlines in a row leave at most one empty line between paragraphs.
  EXPECT_EQ(options.max_newlines, 2);
}

}  // namespace
}  // namespace veltrane
