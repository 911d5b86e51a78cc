#pragma once
// The back end's one error type. Its message texts are part of the page's interface: the
// page shows them and reacts to some of their words.

#include <cstdint>
#include <string>
#include <system_error>

#include "core/result.hpp"

namespace tessoly {

class AppError {
 public:
  enum class Kind {
    Io,
    NoFolderOpen,
    PathNotAbsolute,
    PathOutsideWorkspace,
    NotMarkdown,
    Other,
    ImageTooLarge,
    GitHubApi,
    AuthRequired,
    TokenExpired,
    DeviceFlowTimeout,
    SyncConflict,
    RateLimited,
    Network,
    Keychain,
    Message,
  };

  // An operating-system failure: its description followed by " (os error N)".
  static AppError io(const std::error_code& code);
  // An I/O failure that did not come from the operating system: the text alone.
  static AppError io(std::string description);
  static AppError no_folder_open() { return AppError(Kind::NoFolderOpen); }
  static AppError path_not_absolute() { return AppError(Kind::PathNotAbsolute); }
  static AppError path_outside_workspace() { return AppError(Kind::PathOutsideWorkspace); }
  static AppError not_markdown() { return AppError(Kind::NotMarkdown); }
  static AppError other(std::string text) { return AppError(Kind::Other, std::move(text)); }
  static AppError image_too_large() { return AppError(Kind::ImageTooLarge); }
  static AppError github_api(std::string text) { return AppError(Kind::GitHubApi, std::move(text)); }
  static AppError auth_required() { return AppError(Kind::AuthRequired); }
  static AppError token_expired() { return AppError(Kind::TokenExpired); }
  static AppError device_flow_timeout() { return AppError(Kind::DeviceFlowTimeout); }
  static AppError sync_conflict(std::string text) { return AppError(Kind::SyncConflict, std::move(text)); }
  static AppError rate_limited(std::uint64_t seconds);
  static AppError network(std::string text) { return AppError(Kind::Network, std::move(text)); }
  static AppError keychain(std::string text) { return AppError(Kind::Keychain, std::move(text)); }
  static AppError message(std::string text) { return AppError(Kind::Message, std::move(text)); }

  Kind kind() const { return kind_; }
  // The text the page receives.
  std::string message_text() const;

  bool operator==(const AppError&) const = default;

 private:
  explicit AppError(Kind kind, std::string payload = {}) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  std::string payload_;
};

template <class T>
using AppResult = Result<T, AppError>;
using AppStatus = Status<AppError>;

}  // namespace tessoly
