#pragma once
// Removing the temporaries of saves that were killed before their rename: a hidden
// ".tessoly-….tmp" beside a workspace file, or a stored record's "settings.json.tmp".

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tessoly {

// Older than this, a temporary belongs to no save under way: a save, of this or of another
// running copy of the program, writes its temporary within seconds and renames it at once.
inline constexpr std::chrono::seconds kStaleTemporaryAge{60};

// Removes from `folder` (not below it) the regular files that `is_temporary` names and that
// were last modified more than `age` before `now`; links and folders are left alone. Answers
// how many were removed.
std::size_t remove_stale_temporaries(const std::string& folder, const std::function<bool(std::string_view)>& is_temporary,
                                     std::chrono::system_clock::time_point now,
                                     std::chrono::seconds age = kStaleTemporaryAge);

// The same for save_file's temporaries in the workspace `folder` and in every folder below it
// that the tree lists: the dot-named and `excluded` ones are left out, as the saves never go
// there, and links to folders are not followed.
std::size_t remove_stale_workspace_temporaries(const std::string& folder,
                                               const std::optional<std::set<std::string>>& excluded,
                                               std::chrono::system_clock::time_point now,
                                               std::chrono::seconds age = kStaleTemporaryAge);

}  // namespace tessoly
