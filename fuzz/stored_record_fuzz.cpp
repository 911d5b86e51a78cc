// Feeds the strict stored-record reader: the first byte picks settings, session or gist cache.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/gist_cache/gist_cache.hpp"
#include "services/session_store/session_store.hpp"
#include "services/settings_store/settings_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: (void)tessoly::parse_settings(text); break;
    case 1: (void)tessoly::parse_session(text); break;
    default: (void)tessoly::parse_gist_cache(text); break;
  }
  return 0;
}
