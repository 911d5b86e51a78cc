// The commands that reach outside the documents: web links and zen mode.

#include "commands/command_table.hpp"
#include "commands/families.hpp"
#include "commands/shell/web_url.hpp"

namespace tessoly {
namespace {

AppResult<nlohmann::ordered_json> open_external(App& app, const Args& args) {
  auto url = args.text("url");
  if (!url) return fail(std::move(url).error());
  // Anything but an absolute web link is ignored without a word.
  auto web_url = parse_web_url(*url);
  if (!web_url) return nlohmann::ordered_json(nullptr);
  if (auto opened = app.opener.open_uri(*web_url); !opened) return fail(AppError::message(opened.error()));
  return nlohmann::ordered_json(nullptr);
}

AppResult<nlohmann::ordered_json> set_zen_mode(App& app, const Args& args) {
  auto enabled = args.flag("enabled");
  if (!enabled) return fail(std::move(enabled).error());
  app.host.set_fullscreen(*enabled);
  if (*enabled) {
    // Enabling twice finds no bar the second time and keeps the one stored the first time.
    if (auto menu = app.host.take_menu_bar()) app.state.saved_menu.set(*menu);
  } else if (auto menu = app.state.saved_menu.exchange(std::nullopt)) {
    app.host.restore_menu_bar(*menu);
  }
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

void register_shell_commands(CommandTable& table) {
  table.add("open_external", open_external);
  table.add("set_zen_mode", set_zen_mode);
}

}  // namespace tessoly
