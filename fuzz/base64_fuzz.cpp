// Feeds the strict Base64 decoder of the image save; what it accepts must encode back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ferlune/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = ferlune::decode_base64_strict(text);
  if (decoded && ferlune::encode_base64(decoded.value()) != text) std::abort();
  return 0;
}
