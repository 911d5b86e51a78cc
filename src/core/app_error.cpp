/*
 * Reduces a failure to a kind plus a payload string, and turns that pair into the words the page
 * receives. The factories here format their input once, when the error is made; message_text then
 * picks by kind alone a fixed sentence, the bare payload or a prefix joined to it.
 */
#include "core/app_error.hpp"

#include <fmt/format.h>

namespace tessoly {

AppError AppError::io(const std::error_code& code) {
  // Only errors of the operating system carry a number worth showing.
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    // On Linux, ENOENT gives "No such file or directory (os error 2)".
    return AppError(Kind::Io, fmt::format("{} (os error {})", code.message(), code.value()));
  }
  return AppError(Kind::Io, code.message());
}

AppError AppError::io(std::string description) { return AppError(Kind::Io, std::move(description)); }

AppError AppError::rate_limited(std::uint64_t seconds) {
  // The payload is a string, so the seconds are kept as decimal text; 30 later ends in "retry
  // after 30 seconds".
  return AppError(Kind::RateLimited, std::to_string(seconds));
}

std::string AppError::message_text() const {
  switch (kind_) {
    case Kind::Io:
    case Kind::Other:
    case Kind::Message:
      return payload_;
    case Kind::NoFolderOpen:
      return "No folder is currently open";
    case Kind::PathNotAbsolute:
      return "Path must be absolute";
    case Kind::PathOutsideWorkspace:
      return "Path is outside the current workspace";
    case Kind::NotMarkdown:
      return "Only markdown files can be read";
    case Kind::ImageTooLarge:
      return "Image data is too large (max ~10MB)";
    case Kind::GitHubApi:
      return "GitHub API error: " + payload_;
    case Kind::AuthRequired:
      return "GitHub authentication required";
    case Kind::TokenExpired:
      return "GitHub token expired \u2014 please sign in again";
    case Kind::DeviceFlowTimeout:
      return "Device flow timed out \u2014 authorization was not completed";
    case Kind::SyncConflict:
      return "Sync conflict: " + payload_;
    case Kind::RateLimited:
      return "Rate limited \u2014 retry after " + payload_ + " seconds";
    case Kind::Network:
      return "Network error: " + payload_;
    case Kind::Keychain:
      return "Keychain error: " + payload_;
  }
  // Reached only if kind_ holds no named enumerator. With no default label above, a compiler can
  // warn when a new kind is left out of the switch.
  return payload_;
}

}  // namespace tessoly
