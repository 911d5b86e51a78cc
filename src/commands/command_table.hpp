#pragma once
// The named commands of the page: which ones exist, where each runs and what runs it.

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/args.hpp"
#include "core/app.hpp"
#include "core/emit.hpp"

namespace tessoly {

// Main: runs to completion inside the dispatch on the main thread. Task: runs on the task
// runtime and answers on the main thread when it ends. Thread: the same on a thread of its own,
// for a command that waits long (a sign-in waits for the user) and must hold no pool worker.
enum class Runs { Main, Task, Thread };

// Answers keep their keys in the order they were written (records crossing to the page have
// a fixed key order).
using CommandBody = std::function<AppResult<nlohmann::ordered_json>(App&, const Args&)>;
// A command that writes its answer's JSON text itself.
using WrittenCommandBody = std::function<AppResult<JsonText>(App&, const Args&)>;

struct Command {
  Runs runs;
  CommandBody body;
  WrittenCommandBody written_body;  // used instead of `body` when set
};

struct CommandName {
  std::string_view name;
  Runs runs;
};

// Every command the page can call.
inline constexpr std::array<CommandName, 41> kCommandNames{{
    {"open_folder", Runs::Main},       {"restore_folder", Runs::Main},
    {"get_current_folder", Runs::Main}, {"read_file", Runs::Main},
    {"write_file", Runs::Main},        {"create_file", Runs::Main},
    {"create_folder", Runs::Main},     {"delete_file", Runs::Main},
    {"rename_file", Runs::Main},       {"repair_links", Runs::Main},
    {"move_file", Runs::Main},         {"delete_folder", Runs::Main},
    {"save_image", Runs::Main},        {"search_folder", Runs::Main},
    {"list_fonts", Runs::Main},        {"open_external", Runs::Main},
    {"set_zen_mode", Runs::Main},      {"get_settings", Runs::Main},
    {"set_settings", Runs::Main},      {"get_session", Runs::Main},
    {"set_session", Runs::Main},       {"import_markdown", Runs::Main},
    {"import_docx", Runs::Main},       {"import_pdf", Runs::Main},
    {"export_html", Runs::Main},       {"export_pdf", Runs::Main},
    {"export_docx", Runs::Main},       {"gist_auth_status", Runs::Task},
    {"gist_sign_in", Runs::Thread},    {"gist_sign_out", Runs::Task},
    {"gist_list", Runs::Task},         {"gist_read_file", Runs::Task},
    {"gist_write_file", Runs::Task},   {"gist_create", Runs::Task},
    {"gist_delete", Runs::Task},       {"gist_sync", Runs::Task},
    {"gist_resolve_conflict", Runs::Task},
    {"keep_unsaved", Runs::Main},      {"recovered_unsaved", Runs::Main},
    {"forget_recovered", Runs::Main},  {"save_unsaved_as", Runs::Main},
}};

class CommandTable {
 public:
  // Registers the body of one of kCommandNames; any other name is a programming error.
  void add(std::string_view name, CommandBody body);
  void add_written(std::string_view name, WrittenCommandBody body);
  const Command* find(std::string_view name) const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// The table with every command family registered.
CommandTable build_command_table();

}  // namespace tessoly
