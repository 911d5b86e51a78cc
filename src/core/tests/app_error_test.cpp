/*
 * Pins the exact texts that errors show, some with a detail or count put in, and the number added
 * to an operating-system error.
 */
#include <gtest/gtest.h>

#include "core/app_error.hpp"

namespace tessoly {
namespace {

TEST(AppError, EveryFixedTextByteForByte) {
  struct Case {
    AppError error;
    std::string text;
  };
  // The bytes E2 80 94 are the em dash in UTF-8; the space after them also ends the last escape,
  // which would otherwise take in a following hex digit. 18446744073709551615 is the largest
  // unsigned 64-bit value, so a count passed through a signed type would print as -1 and fail.
  const std::vector<Case> cases = {
      {AppError::no_folder_open(), "No folder is currently open"},
      {AppError::path_not_absolute(), "Path must be absolute"},
      {AppError::path_outside_workspace(), "Path is outside the current workspace"},
      {AppError::not_markdown(), "Only markdown files can be read"},
      {AppError::other("File too large"), "File too large"},
      {AppError::image_too_large(), "Image data is too large (max ~10MB)"},
      {AppError::github_api("422"), "GitHub API error: 422"},
      {AppError::auth_required(), "GitHub authentication required"},
      {AppError::token_expired(), "GitHub token expired \xE2\x80\x94 please sign in again"},
      {AppError::device_flow_timeout(), "Device flow timed out \xE2\x80\x94 authorization was not completed"},
      {AppError::sync_conflict("a.md"), "Sync conflict: a.md"},
      {AppError::rate_limited(60), "Rate limited \xE2\x80\x94 retry after 60 seconds"},
      {AppError::rate_limited(18446744073709551615ull),
       "Rate limited \xE2\x80\x94 retry after 18446744073709551615 seconds"},
      {AppError::network("timeout"), "Network error: timeout"},
      {AppError::keychain("locked"), "Keychain error: locked"},
      {AppError::message("Folder already exists"), "Folder already exists"},
      {AppError::io(std::string("disk full")), "disk full"},
  };
  // EXPECT rather than ASSERT, so one wrong text does not hide the others.
  for (const auto& c : cases) EXPECT_EQ(c.error.message_text(), c.text);
}

TEST(AppError, OsErrorsCarryTheirNumber) {
  // ENOENT is 2 on Linux, the number expected after the category's own message.
  auto error = AppError::io(std::error_code(ENOENT, std::generic_category()));
  EXPECT_EQ(error.message_text(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tessoly
