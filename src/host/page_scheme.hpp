#pragma once
// The two schemes the view loads from: the page's own (its embedded files, and the bridge path
// handed to the command bridge) and the picture scheme (the workspace's images). Knows where
// the embedded files and the workspace's images are found; nothing of what a command does.

#include <webkit2/webkit2.h>

#include "host/command_bridge.hpp"
#include "host/page_window.hpp"

namespace tessoly::host {

inline constexpr const char* kImageScheme = "asset";

class PageSchemes {
 public:
  PageSchemes(PageWindow& page, CommandBridge& bridge) : page_(page), bridge_(bridge) {}
  PageSchemes(const PageSchemes&) = delete;
  PageSchemes& operator=(const PageSchemes&) = delete;

  // Before the first load: WebKit asks the context for a scheme's handler when it meets it.
  void register_on(WebKitWebContext* web_context);

 private:
  static void on_page_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_image_request(WebKitURISchemeRequest* request, gpointer self);

  PageWindow& page_;
  CommandBridge& bridge_;
};

}  // namespace tessoly::host
