// Feeds the web-link parser of open_external; what it answers must read back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/shell/web_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto url = tessoly::parse_web_url(std::string_view(reinterpret_cast<const char*>(data), size));
  if (url && tessoly::parse_web_url(*url) != url) std::abort();
  return 0;
}
