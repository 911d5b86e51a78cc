#pragma once
// A whole App for headless tests: a recording host, fake platform services and a temporary
// application data folder. Tasks run inline and posted work runs when `run_posted` is called.

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "main/invoke_handler.hpp"
#include "main/menu.hpp"

namespace tessoly::testing {

struct RecordedEvent {
  std::string name;
  nlohmann::json payload;
  std::string payload_text;  // exactly as sent, for checks of key order and number form
};

class RecordingHost final : public Host {
 public:
  void deliver_event(const std::string& name, const std::string& payload_json) override;
  void post_to_main(std::function<void()> work) override;
  Status<std::string> install_menu(const std::vector<MenuEntry>& menu) override;
  std::optional<SavedMenu> take_menu_bar() override;
  void restore_menu_bar(SavedMenu menu) override;
  void set_fullscreen(bool fullscreen) override;
  double zoom_level() const override { return zoom; }
  void set_zoom_level(double level) override { zoom = level; }

  // Runs the work posted to the main thread so far (and any it posts in turn).
  void run_posted();
  std::vector<RecordedEvent> events() const;
  // Whether an event sent so far is one `wanted` accepts.
  bool saw(const std::function<bool(const RecordedEvent&)>& wanted) const;
  void clear_events();

  std::optional<std::string> menu_failure;  // makes install_menu fail with this text
  std::vector<MenuEntry> installed_menu;
  bool menu_bar_visible = true;
  bool fullscreen = false;
  double zoom = 1.0;

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
  std::deque<std::function<void()>> posted_;
};

class FakeCredentialStore final : public platform::CredentialStore {
 public:
  Result<std::string, platform::CredentialError> read() override;
  Status<platform::CredentialError> write(const std::string& secret) override;
  Status<platform::CredentialError> remove() override;

  std::optional<std::string> secret;
  std::optional<std::string> failure;  // every call fails with this text
};

class FakeFontQuery final : public platform::FontQuery {
 public:
  Result<std::vector<std::string>, std::string> installed_families() override;
  std::function<Result<std::vector<std::string>, std::string>()> answer = [] {
    return Result<std::vector<std::string>, std::string>(std::vector<std::string>{"Test Sans"});
  };
};

class FakeShellOpener final : public platform::ShellOpener {
 public:
  Status<std::string> open_uri(const std::string& uri) override;
  std::vector<std::string> opened;
};

class FakeDialogs final : public platform::Dialogs {
 public:
  std::optional<std::string> pick_folder() override;
  std::optional<std::string> pick_open_file(const platform::FileFilter& filter) override;
  std::optional<std::string> pick_save_file(const platform::FileFilter& filter,
                                            const std::string& proposed_name) override;
  std::optional<std::string> next_answer;  // used once by the next dialog
  std::vector<std::string> asked;          // "folder", "open:<filter>", "save:<filter>:<name>"
  std::vector<platform::FileFilter> filters;  // the filter of each open and save dialog
};

class InlineTasks final : public TaskRuntime {
 public:
  void spawn(std::function<void()> task) override { task(); }
};

// The whole file as bytes; empty when it cannot be read.
std::string file_contents(const std::filesystem::path& path);

// A temporary folder removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to `relative` (creating folders) and answers the absolute path.
  std::filesystem::path write(const std::string& relative, const std::string& content) const;
  // Writes each (relative path, content) pair, in order: a folder's files as one list.
  void write_all(const std::vector<std::pair<std::string, std::string>>& files) const;

 private:
  std::filesystem::path path_;
};

struct TestApp {
  TestApp();
  // Stops a folder watcher before the host it reports to goes.
  ~TestApp();

  // Calls a command the way the page does and answers what the page would get.
  struct Answer {
    bool handled;
    bool ok;
    nlohmann::json value;  // the value, or the error text as a JSON string
    std::string text;      // the reply exactly as sent
  };
  Answer call(const std::string& command, const nlohmann::json& args = nlohmann::json::object());
  // The same, expecting success: the value.
  nlohmann::json call_ok(const std::string& command, const nlohmann::json& args = nlohmann::json::object());
  // The same, expecting failure: the error text.
  std::string call_error(const std::string& command, const nlohmann::json& args = nlohmann::json::object());

  TempDir data_root;
  AppState state;
  RecordingHost host;
  platform::AppDataDir data_dir;
  FakeCredentialStore credentials;
  FakeFontQuery fonts;
  FakeShellOpener opener;
  FakeDialogs dialogs;
  InlineTasks tasks;
  App app;
  CommandTable table;
};

}  // namespace tessoly::testing
