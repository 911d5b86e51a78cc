// tessoly-docx IN.md OUT.docx [IMAGES.json]: the Word export without the window. IMAGES.json
// is the `images` argument exactly as the page sends it. Exit 0 with OUT written, or exit 1
// with the error text on standard error and nothing written.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/import_export/export_images.hpp"
#include "core/json_nesting.hpp"
#include "ferlune/markdown_to_docx.hpp"

namespace {

bool read_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = std::move(buffer).str();
  return !in.bad();
}

int refuse(const std::string& text) {
  std::cerr << text << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return refuse("usage: tessoly-docx IN.md OUT.docx [IMAGES.json]");
  std::string markdown;
  if (!read_file(argv[1], markdown)) return refuse(std::string("cannot read ") + argv[1]);

  std::vector<ferlune::ExportImage> images;
  if (argc == 4) {
    std::string json_text;
    if (!read_file(argv[3], json_text)) return refuse(std::string("cannot read ") + argv[3]);
    if (!tessoly::json_nesting_within(json_text)) return refuse(std::string(argv[3]) + " nests too deeply");
    const auto json = nlohmann::json::parse(json_text, nullptr, false);
    if (json.is_discarded()) return refuse(std::string(argv[3]) + " is not JSON");
    auto parsed = tessoly::parse_export_images(json);
    if (!parsed) return refuse(parsed.error().message_text());
    images = std::move(*parsed);
  }

  auto docx = ferlune::markdown_to_docx(markdown, images);
  if (!docx) return refuse(docx.error().display_text());

  // Written beside the target first, so that a failed write leaves no half document behind.
  const std::string target = argv[2];
  const std::string partial = target + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(docx->data(), static_cast<std::streamsize>(docx->size()));
    out.close();
    if (!out) {
      std::remove(partial.c_str());
      return refuse("cannot write " + target);
    }
  }
  if (std::rename(partial.c_str(), target.c_str()) != 0) {
    std::remove(partial.c_str());
    return refuse("cannot write " + target);
  }
  return 0;
}
