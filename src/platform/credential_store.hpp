#pragma once
// One secret of the operating system's credential store: service "com.tessoly.app",
// user "github-token".

#include <string>

#include "core/result.hpp"

namespace tessoly::platform {

inline constexpr const char* kCredentialService = "com.tessoly.app";
inline constexpr const char* kCredentialUser = "github-token";

struct CredentialError {
  enum class Kind { NotFound, Failure };
  Kind kind;
  std::string text;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual Result<std::string, CredentialError> read() = 0;
  virtual Status<CredentialError> write(const std::string& secret) = 0;
  virtual Status<CredentialError> remove() = 0;
};

// The desktop's secret service (libsecret).
class LibsecretCredentialStore final : public CredentialStore {
 public:
  Result<std::string, CredentialError> read() override;
  Status<CredentialError> write(const std::string& secret) override;
  Status<CredentialError> remove() override;
};

}  // namespace tessoly::platform
