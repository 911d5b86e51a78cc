// The commands of text not yet on disk: the page hands it over as it goes, reads back what a
// stopped page or an earlier run left, drops it once dealt with, and saves a text elsewhere.

#include <algorithm>
#include <filesystem>

#include "commands/args.hpp"
#include "commands/chosen_file.hpp"
#include "commands/command_table.hpp"
#include "commands/families.hpp"
#include "commands/unsaved/unsaved_commands.hpp"
#include "services/unsaved/unsaved_texts.hpp"

namespace tessoly {
namespace {

const platform::FileFilter kMarkdownFilter{"Markdown", {"md", "markdown"}};

// `earlier` followed by `later`, a document's later text taking the place of its earlier one.
std::vector<UnsavedText> merged(std::vector<UnsavedText> earlier, std::vector<UnsavedText> later) {
  for (auto& text : later) {
    auto same = std::find_if(earlier.begin(), earlier.end(),
                             [&](const UnsavedText& kept) { return kept.file_path == text.file_path; });
    if (same != earlier.end()) {
      *same = std::move(text);
    } else {
      earlier.push_back(std::move(text));
    }
  }
  return earlier;
}

std::optional<std::filesystem::path> unsaved_file(const App& app) {
  auto file = app.data_dir.file(kUnsavedTextsFile);
  if (!file) return std::nullopt;
  return *file;
}

AppResult<nlohmann::ordered_json> keep_unsaved(App& app, const Args& args) {
  auto texts = args.array_record("texts", read_unsaved_texts);
  if (!texts) return fail(std::move(texts).error());
  app.state.unsaved_texts.set(std::move(*texts));
  return nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json recovered(const std::vector<UnsavedText>& texts, const char* from) {
  if (texts.empty()) return {{"texts", nlohmann::ordered_json::array()}, {"from", nullptr}};
  return {{"texts", unsaved_texts_json(texts)}, {"from", from}};
}

// {texts, from}: the texts a stopped page handed over last, or those an earlier run left;
// `from` is "page-stopped", "previous-run" or null when there are none.
AppResult<nlohmann::ordered_json> recovered_unsaved(App& app, const Args&) {
  if (auto stopped = app.state.stopped_page_texts.get()) return recovered(*stopped, "page-stopped");
  const auto file = unsaved_file(app);
  auto texts = file ? load_unsaved_texts(*file) : std::nullopt;
  return recovered(texts.value_or(std::vector<UnsavedText>{}), "previous-run");
}

AppResult<nlohmann::ordered_json> forget_recovered(App& app, const Args&) {
  app.state.stopped_page_texts.set(std::nullopt);
  if (const auto file = unsaved_file(app)) {
    std::error_code ignored;
    std::filesystem::remove(*file, ignored);
  }
  return nlohmann::ordered_json(nullptr);
}

// The text written where the user chooses: a file that cannot be saved where it was.
AppResult<nlohmann::ordered_json> save_unsaved_as(App& app, const Args& args) {
  auto content = args.text("content");
  if (!content) return fail(std::move(content).error());
  auto default_name = args.text("defaultName");
  if (!default_name) return fail(std::move(default_name).error());
  const auto chosen = app.dialogs.pick_save_file(kMarkdownFilter, *default_name);
  if (!chosen) return nlohmann::ordered_json(nullptr);
  if (auto written = save_chosen_file(app, *chosen, *content); !written) return fail(std::move(written).error());
  return nlohmann::ordered_json(*chosen);
}

}  // namespace

void page_stopped(App& app) {
  auto texts = app.state.unsaved_texts.exchange({});
  // A page that stopped again before it dealt with the last one's texts keeps those too.
  if (auto earlier = app.state.stopped_page_texts.get()) texts = merged(std::move(*earlier), std::move(texts));
  app.state.stopped_page_texts.set(std::move(texts));
}

Status<std::string> keep_unsaved_for_next_run(App& app) {
  auto texts = app.state.unsaved_texts.get();
  if (auto stopped = app.state.stopped_page_texts.get()) texts = merged(std::move(*stopped), std::move(texts));
  if (texts.empty()) return done;
  const auto file = unsaved_file(app);
  if (!file) return fail(std::string("no application data folder"));
  return save_unsaved_texts(*file, texts);
}

void register_unsaved_commands(CommandTable& table) {
  table.add("keep_unsaved", keep_unsaved);
  table.add("recovered_unsaved", recovered_unsaved);
  table.add("forget_recovered", forget_recovered);
  table.add("save_unsaved_as", save_unsaved_as);
}

}  // namespace tessoly
