#pragma once
// Waiting for what a watcher on real folders reports: it arrives in milliseconds, but a busy
// machine can hold it back for seconds, so a wait gives up only late.

#include <chrono>
#include <functional>

#include "services/file_system/folder_watcher.hpp"

namespace tessoly::testing {

// Generous: the changes arrive in milliseconds unless the machine is very busy.
inline constexpr std::chrono::milliseconds kEventWait{5000};
// Short, so the tests wait little; the order of what a watcher sends does not depend on them.
inline constexpr WatcherTimings kFastWatcherTimings{std::chrono::milliseconds(100), std::chrono::milliseconds(200)};

// Asks `holds` again until it answers true or `wait` has passed; answers its last answer.
bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds wait = kEventWait);

}  // namespace tessoly::testing
