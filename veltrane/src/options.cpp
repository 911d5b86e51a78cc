/*
 * Decides whether a page number belongs to a selection: everything, a range or a list.
 */
#include "veltrane/options.hpp"

#include <algorithm>

namespace veltrane {

bool PageSelection::contains(std::uint32_t page) const {
  if (std::holds_alternative<All>(choice)) return true;
  if (const Range* range = std::get_if<Range>(&choice)) {
    if (page < range->start) return false;
    // With start 2 and end 5, page 5 counts only when end_exclusive is false.
    return range->end_exclusive ? page < range->end : page <= range->end;
  }
  const std::vector<std::uint32_t>& pages = std::get<List>(choice).pages;
  return std::find(pages.begin(), pages.end(), page) != pages.end();
}

}  // namespace veltrane
