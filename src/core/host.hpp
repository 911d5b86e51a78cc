#pragma once
// What the back end needs of the window host. The GTK host implements it; tests use a
// recording fake, so every command runs headless.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace tessoly {

struct MenuEntry;

class Host {
 public:
  virtual ~Host() = default;

  // Hands an event to the page. Callable from any thread; the host moves it to the main loop.
  virtual void deliver_event(const std::string& name, const std::string& payload_json) = 0;

  // Runs `work` on the main thread, after the current callback returns.
  virtual void post_to_main(std::function<void()> work) = 0;

  // Builds the native menu bar from its description and shows it on the window.
  virtual Status<std::string> install_menu(const std::vector<MenuEntry>& menu) = 0;

  // Zen mode: takes the menu bar off the window, and puts the same bar back.
  virtual std::optional<SavedMenu> take_menu_bar() = 0;
  virtual void restore_menu_bar(SavedMenu menu) = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;

  // The page's zoom: 1 is its own size.
  virtual double zoom_level() const = 0;
  virtual void set_zoom_level(double level) = 0;
};

}  // namespace tessoly
