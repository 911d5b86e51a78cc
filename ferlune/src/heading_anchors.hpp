#pragma once
// The ids the preview gives headings, so that "#heading" links in the Word document lead where
// they lead in the preview, and the Word bookmarks that carry them.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace ferlune {

// The preview's id for a heading whose inline source is `raw`: lower-cased, trimmed, tags and
// every character but ASCII letters, digits, "_", "-" and white space removed, each run of
// white space made one "-".
std::string heading_slug(std::string_view raw);

// One document's heading ids: the first use of a slug is the slug, the k-th repeat slug + "-k".
class HeadingIds {
 public:
  std::string unique(const std::string& slug);

 private:
  std::map<std::string, std::size_t> uses_;
};

// A bookmark name Word accepts for the `number`-th heading (from 1) whose id is `id`: at most 40
// letters, digits and "_", beginning with a letter.
std::string heading_bookmark(std::size_t number, std::string_view id);

}  // namespace ferlune
