/*
 * Turns a request path from the page into the bytes and media type of a picture inside the open
 * folder. The path is decoded, its type is taken from the extension, and then file and folder are
 * resolved to their real locations and compared. Each check that fails ends in an empty result
 * with no reason given, so callers cannot tell a missing file from a refused one.
 */
#include "main/workspace_images.hpp"

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tessoly {
namespace {

// Pictures larger than this are not worth showing in a preview and would stall the page.
constexpr std::uintmax_t kMaxImageBytes = 64 * 1024 * 1024;

struct ImageType {
  std::string_view extension;
  std::string_view mime;
};
constexpr std::array<ImageType, 10> kImageTypes = {{
    {".png", "image/png"},   {".jpg", "image/jpeg"},    {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
    {".webp", "image/webp"}, {".svg", "image/svg+xml"}, {".bmp", "image/bmp"},   {".ico", "image/x-icon"},
    {".avif", "image/avif"}, {".apng", "image/apng"},
}};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Compares whole path components, so /w/notes-old/a.png is not inside /w/notes although the text
// begins alike. The folder itself does not count as inside. Both paths must already be canonical,
// since a ".." would be compared as an ordinary component.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto [folder_end, path_it] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end() && path_it != path.end();
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded.push_back(text[i]);
      continue;
    }
    // Two more characters must follow the percent sign: "%2" has i + 2 equal to its size 2 and is
    // refused, while "%2F" passes and gives 2 * 16 + 15 = 47, a slash.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char byte = static_cast<char>(high * 16 + low);
    // A zero byte would end the path early in C calls such as stat, which would then look at a
    // different file from the one checked.
    if (byte == '\0') return std::nullopt;
    decoded.push_back(byte);
    i += 2;
  }
  return decoded;
}

std::optional<std::string> image_mime_type(std::string_view path) {
  std::string lower(path);
  for (auto& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const auto& type : kImageTypes) {
    // The extension includes its dot, so ".apng" is not taken for ".png".
    if (lower.size() > type.extension.size() && lower.ends_with(type.extension)) return std::string(type.mime);
  }
  return std::nullopt;
}

std::optional<WorkspaceImage> load_workspace_image(AppState& state, std::string_view request_path) {
  auto folder = state.current_folder.get();
  if (!folder) return std::nullopt;
  // The URL path is "/" followed by the file's absolute path, percent-encoded as a whole
  // ("/%2Fhome%2F…") or only in part ("/home/…").
  if (request_path.starts_with('/')) request_path.remove_prefix(1);
  auto decoded = percent_decode(request_path);
  if (!decoded) return std::nullopt;
  // Both "//home/a.png" and "/home/a.png" become "/home/a.png" here: the first keeps a slash after
  // one is removed, the second gets it back.
  if (!decoded->starts_with('/')) decoded->insert(0, "/");
  auto mime = image_mime_type(*decoded);
  if (!mime) return std::nullopt;

  std::error_code error;
  const auto real_folder = std::filesystem::canonical(*folder, error);
  if (error) return std::nullopt;
  // canonical follows links and removes "..", and fails if the file does not exist. It has to come
  // before the comparison, or a link inside the folder could lead out of it.
  const auto real_path = std::filesystem::canonical(*decoded, error);
  if (error || !is_inside(real_path, real_folder)) return std::nullopt;

  struct stat info {};
  // Keeps out directories and pipes with a picture's name; opening a pipe could block for good.
  if (::stat(real_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // Checked before the file is read into memory; exactly 67108864 bytes is still accepted.
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxImageBytes) return std::nullopt;
  std::ifstream input(real_path, std::ios::binary);
  if (!input) return std::nullopt;
  std::ostringstream bytes;
  bytes << input.rdbuf();
  return WorkspaceImage{*mime, bytes.str()};
}

}  // namespace tessoly
