#pragma once

#include <cstdint>
#include <variant>
#include <vector>

namespace veltrane {

// Which pages to parse, by 1-based page number.
struct PageSelection {
  struct All {};
  struct Range {
    std::uint32_t start = 1;
    std::uint32_t end = 1;
    bool end_exclusive = false;
  };
  struct List {
    std::vector<std::uint32_t> pages;  // any order, duplicates allowed
  };

  std::variant<All, Range, List> choice = All{};

  static PageSelection all() { return {All{}}; }
  static PageSelection range(std::uint32_t start, std::uint32_t end, bool end_exclusive) {
    return {Range{start, end, end_exclusive}};
  }
  static PageSelection list(std::vector<std::uint32_t> pages) { return {List{std::move(pages)}}; }

  // A range whose end lies below its start contains no page.
  bool contains(std::uint32_t page) const;
};

// The extraction mode that keeps the pages without content and collects no images.
inline constexpr std::uint8_t STRUCTURE_ONLY_MODE = 2;

struct ParseOptions {
  PageSelection pages;
  // false: a failing page ends the parse with its error; true: it is logged and skipped.
  bool skip_failed_pages = false;
  bool extract_images = false;
  std::uint8_t mode = 0;
};

}  // namespace veltrane
