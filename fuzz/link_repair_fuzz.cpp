// Feeds link repair's rewrite of one file's text, the file lying in a subfolder of a workspace.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/link_repair/link_repair.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tessoly::rewrite_links_in_text("/nonexistent-workspace", "/nonexistent-workspace/old name.md",
                                       "/nonexistent-workspace/moved/new (1).md",
                                       "/nonexistent-workspace/notes/today.md", text);
  return 0;
}
