#pragma once
// Loading a stored record from a fresh application data folder, for the stores' tests: a case
// writes the file (or none), loads it, and checks what was read, what was logged and that the
// load left the file as it was.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/app_data_dir.hpp"
#include "support/captured_log.hpp"
#include "support/test_app.hpp"

namespace tessoly::testing {

// The part every store's line for a file it read and refused shares.
inline constexpr const char* kRejectedLine = "is not valid";

// Which line a store logged: the one for a file it could not read, or the one for a file it
// read and refused.
enum class Logged { Nothing, Missing, Rejected };

template <class Value>
struct StoredLoad {
  Value value;
  std::string log;
  std::optional<std::string> file_after;  // the file's bytes after the load; nothing when there was none

  bool logged(const std::string& line) const { return log.find(line) != std::string::npos; }
};

// Writes `text` as `file_name` in a fresh data folder (no file for nothing), then loads it with
// `load` while capturing the log.
template <class Load>
auto load_stored(const std::string& file_name, const std::optional<std::string>& text, Load load) {
  TempDir dir;
  if (text) dir.write(file_name, *text);
  CapturedLog log;
  auto value = load(platform::AppDataDir(dir.path()));
  std::optional<std::string> file_after;
  if (text) file_after = file_contents(dir.path() / file_name);
  return StoredLoad<decltype(value)>{std::move(value), log.text(), std::move(file_after)};
}

template <class Value>
struct StoredCase {
  std::string name;
  std::optional<std::string> text;  // nothing: no file at all
  Value expected;
  Logged logged;
};

// Loads each case's file with `load` and checks the value, which of the two lines was logged
// (`missing_line` is the store's own) and that the file is unchanged.
template <class Value, class Load>
void expect_stored_loads(const std::vector<StoredCase<Value>>& cases, const std::string& file_name, Load load,
                         const std::string& missing_line) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = load_stored(file_name, c.text, load);
    EXPECT_EQ(loaded.value, c.expected);
    EXPECT_EQ(loaded.logged(missing_line), c.logged == Logged::Missing) << loaded.log;
    EXPECT_EQ(loaded.logged(kRejectedLine), c.logged == Logged::Rejected) << loaded.log;
    EXPECT_EQ(loaded.file_after, c.text) << "a read never changes the file";
  }
}

}  // namespace tessoly::testing
