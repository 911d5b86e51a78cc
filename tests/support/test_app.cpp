#include "support/test_app.hpp"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace tessoly::testing {

void RecordingHost::deliver_event(const std::string& name, const std::string& payload_json) {
  std::lock_guard lock(mutex_);
  // The payload must be valid JSON, as parse throws otherwise; the raw text is kept beside it
  // because parsing loses key order.
  events_.push_back({name, nlohmann::json::parse(payload_json), payload_json});
}

void RecordingHost::post_to_main(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(work));
}

Status<std::string> RecordingHost::install_menu(const std::vector<MenuEntry>& menu) {
  // A refused install leaves installed_menu as it was.
  if (menu_failure) return fail(*menu_failure);
  installed_menu = menu;
  return done;
}

std::optional<SavedMenu> RecordingHost::take_menu_bar() {
  // Taking a bar that is already hidden answers nothing, so a caller can tell that it has none to
  // restore.
  if (!menu_bar_visible) return std::nullopt;
  menu_bar_visible = false;
  return SavedMenu{1};
}

void RecordingHost::restore_menu_bar(SavedMenu) { menu_bar_visible = true; }

void RecordingHost::set_fullscreen(bool value) { fullscreen = value; }

void RecordingHost::run_posted() {
  for (;;) {
    std::function<void()> work;
    {
      // The lock covers only the removal from the queue. The work runs without it, because it may
      // call post_to_main or deliver_event, which lock the same non-recursive mutex.
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return;
      work = std::move(posted_.front());
      posted_.pop_front();
    }
    work();
  }
}

std::vector<RecordedEvent> RecordingHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

bool RecordingHost::saw(const std::function<bool(const RecordedEvent&)>& wanted) const {
  std::lock_guard lock(mutex_);
  // The predicate runs under the lock, so it must not call back into this host.
  return std::any_of(events_.begin(), events_.end(), wanted);
}

void RecordingHost::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

Result<std::string, platform::CredentialError> FakeCredentialStore::read() {
  using platform::CredentialError;
  // A set failure wins over a stored secret, and is told apart from the NotFound of an empty
  // store.
  if (failure) return fail(CredentialError{CredentialError::Kind::Failure, *failure});
  if (!secret) return fail(CredentialError{CredentialError::Kind::NotFound, "no stored credential"});
  return *secret;
}

Status<platform::CredentialError> FakeCredentialStore::write(const std::string& value) {
  using platform::CredentialError;
  if (failure) return fail(CredentialError{CredentialError::Kind::Failure, *failure});
  secret = value;
  return done;
}

Status<platform::CredentialError> FakeCredentialStore::remove() {
  using platform::CredentialError;
  if (failure) return fail(CredentialError{CredentialError::Kind::Failure, *failure});
  if (!secret) return fail(CredentialError{CredentialError::Kind::NotFound, "no stored credential"});
  secret.reset();
  return done;
}

Result<std::vector<std::string>, std::string> FakeFontQuery::installed_families() { return answer(); }

Status<std::string> FakeShellOpener::open_uri(const std::string& uri) {
  opened.push_back(uri);
  return done;
}

std::optional<std::string> FakeDialogs::pick_folder() {
  asked.push_back("folder");
  // The exchange uses the answer up: a second dialog without a new one gets nothing.
  return std::exchange(next_answer, std::nullopt);
}

std::optional<std::string> FakeDialogs::pick_open_file(const platform::FileFilter& filter) {
  asked.push_back("open:" + filter.name);
  filters.push_back(filter);
  return std::exchange(next_answer, std::nullopt);
}

std::optional<std::string> FakeDialogs::pick_save_file(const platform::FileFilter& filter,
                                                       const std::string& proposed_name) {
  asked.push_back("save:" + filter.name + ":" + proposed_name);
  filters.push_back(filter);
  return std::exchange(next_answer, std::nullopt);
}

std::string file_contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TempDir::TempDir() {
  std::random_device random;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    auto candidate = base / ("tessoly-test-" + std::to_string(random()));
    std::error_code error;
    // False for a name that already exists, so two test processes never share a folder; the loop
    // then draws another number.
    if (std::filesystem::create_directory(candidate, error)) {
      // Canonical, so tests compare against the same text the guard produces.
      path_ = std::filesystem::canonical(candidate);
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code error;
  // A test may have taken permissions off the folder, which would block its removal. The error
  // codes keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
  std::filesystem::remove_all(path_, error);
}

std::filesystem::path TempDir::write(const std::string& relative, const std::string& content) const {
  auto target = path_ / relative;
  std::filesystem::create_directories(target.parent_path());
  // The temporary stream closes at the end of this statement, so the content is written out before
  // the path is returned.
  std::ofstream(target, std::ios::binary) << content;
  return target;
}

void TempDir::write_all(const std::vector<std::pair<std::string, std::string>>& files) const {
  for (const auto& [relative, content] : files) write(relative, content);
}

TestApp::TestApp()
    : data_dir(data_root.path() / "com.tessoly.app"),
      app{state, host, data_dir, credentials, fonts, opener, dialogs, tasks},
      table(build_command_table()) {}

// Members are destroyed in reverse order, host before state, so a watcher left in state would
// outlive the host.
TestApp::~TestApp() { state.watcher.set(nullptr); }

TestApp::Answer TestApp::call(const std::string& command, const nlohmann::json& args) {
  std::optional<Reply> reply;
  bool handled = invoke_handler(app, table, Request{command, args, [&](Reply r) { reply = std::move(r); }});
  // A reply may come from work posted to the main thread, so the queue is drained before reply is
  // checked.
  host.run_posted();
  if (!handled || !reply) return Answer{handled, false, nullptr, {}};
  return Answer{true, reply->ok, nlohmann::json::parse(reply->json), reply->json};
}

nlohmann::json TestApp::call_ok(const std::string& command, const nlohmann::json& args) {
  auto answer = call(command, args);
  EXPECT_TRUE(answer.ok) << command << ": " << answer.value;
  return answer.value;
}

std::string TestApp::call_error(const std::string& command, const nlohmann::json& args) {
  auto answer = call(command, args);
  EXPECT_FALSE(answer.ok) << command << " succeeded with " << answer.value;
  // A command that gave no reply also counts as failed here, and its null value comes back as the
  // text "null".
  return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
}

}  // namespace tessoly::testing
