#pragma once
// The files the application itself is writing, so that the folder watcher leaves the change
// reports of its own writes out.

#include <set>
#include <string>

#include "state/guarded.hpp"

namespace tessoly {

// One recorded path swallows the watcher's report of one refresh that names it. Every write of
// the back end into the workspace records its file here, right before it touches the file;
// the watcher thread holds a second handle.
struct RecentlyWritten {
  Guarded<std::set<std::string>> paths;

  void record(const std::string& path) {
    paths.with([&](std::set<std::string>& recorded) { recorded.insert(path); });
  }
};

}  // namespace tessoly
