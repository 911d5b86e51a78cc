/*
 * Builds the text parts of a printable page: its file name, its HTML with the print script put in,
 * and the URI that names it.
 */
#include "commands/import_export/print_page.hpp"

#include <fmt/format.h>

#include "services/file_system/path_text.hpp"

namespace tessoly {

std::string print_page_name(std::string_view default_name) {
  const auto name = final_name(default_name);
  return (name ? *name : std::string(kFallbackPrintName)) + ".html";
}

std::string with_print_script(std::string_view html) {
  constexpr std::string_view kBodyEnd = "</body>";
  std::string page;
  page.reserve(html.size());
  std::size_t from = 0;
  for (auto at = html.find(kBodyEnd); at != std::string_view::npos; at = html.find(kBodyEnd, from)) {
    page.append(html.substr(from, at - from)).append(kPrintText);
    // Skips the old tag, since kPrintText brings its own; with no tag at all, from stays 0 and the
    // tail is the whole input.
    from = at + kBodyEnd.size();
  }
  return page.append(html.substr(from));
}

std::string file_uri(std::string_view absolute_path) {
  std::string uri = "file://";
  // Read as unsigned, a byte such as 0xC3 stays positive and becomes %C3.
  for (unsigned char c : absolute_path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    uri += plain ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  }
  return uri;
}

}  // namespace tessoly
