#pragma once
// Printing the page: window.print() shows GTK's print dialog proposing the document's name,
// or, with a print target set, writes a PDF file without any dialog. Knows the document only
// by the page's title.

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "host/page_window.hpp"

namespace tessoly::host {

inline constexpr const char* kPrintMessageName = "tessolyPrint";

// The PDF file to write for the document named by the page's title, or none to cancel.
using PrintTarget = std::function<std::optional<std::string>(const std::string& document_name)>;

class Printing {
 public:
  explicit Printing(PageWindow& page) : page_(page) {}
  Printing(const Printing&) = delete;
  Printing& operator=(const Printing&) = delete;

  // Once the view exists.
  void connect();
  void set_target(PrintTarget next_target);

 private:
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self);

  PageWindow& page_;
  PrintTarget target_;
};

}  // namespace tessoly::host
