#pragma once
// Every text of gist sync that the page shows or the log records, in one place. The page
// reacts to some of their words, so they are part of its interface.

namespace tessoly::gist_texts {

// The GitHub client.
inline constexpr const char* kClientBuildFailed = "Failed to build HTTP client: ";
inline constexpr const char* kNotFound = "Not found";
inline constexpr const char* kForbidden = "Forbidden: ";
inline constexpr const char* kRateLimitWords = "rate limit";
inline constexpr const char* kCancelled = "the request was cancelled";
inline constexpr const char* kRawTooLarge = "the whole text of a truncated file could not be read (at most 10 MiB)";
inline constexpr const char* kRawIncomplete = "the whole text of a truncated file did not arrive";
inline constexpr const char* kRawUrlRefused = "refused address for a truncated file's text";
inline constexpr const char* kAnswerTooLarge = "GitHub's answer passed {} MiB, far more than any gist listing; it was not read";

// The device flow.
inline constexpr const char* kDeviceCodeFailed = "Device code request failed: ";
inline constexpr const char* kTokenPollFailed = "Token poll failed: ";
inline constexpr const char* kUserDenied = "User denied authorization";
inline constexpr const char* kUnexpectedPollError = "Unexpected poll error: ";
inline constexpr const char* kFetchUserFailed = "Failed to fetch user: ";
inline constexpr const char* kNoPollVariant = "data did not match any variant of untagged enum PollTokenResponse";

// The cache commands.
inline constexpr const char* kNoGistCache = "No gist cache";
inline constexpr const char* kGistNotCached = "Gist not found in cache";
inline constexpr const char* kFileNotInGist = "File not found in gist";

// The sync's warnings (log lines).
inline constexpr const char* kPullFailed = "Failed to pull gist {}: {}";
inline constexpr const char* kPushFailed = "Failed to push gist {}: {}";
inline constexpr const char* kFetchNewFailed = "Failed to fetch new gist {}: {}";
// A gist taken from GitHub without these files: the reason given after the gist's id above.
inline constexpr const char* kFilesTooLarge = "too large to fetch (more than 10 MiB each): {}";

}  // namespace tessoly::gist_texts
