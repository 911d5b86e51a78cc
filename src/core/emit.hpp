#pragma once
// Events to the page: the name is checked, the payload written as JSON, then delivered.
// Every caller ignores a failed emit.

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/host.hpp"

namespace tessoly {

// Letters, digits, "-", "/", ":" and "_" only, and not empty.
bool is_valid_event_name(std::string_view name);

Status<std::string> emit(Host& host, std::string_view name, const nlohmann::ordered_json& payload);
// The same with the payload already written as JSON text (by a writer that gives the bytes
// to_json_text would).
Status<std::string> emit_json_text(Host& host, std::string_view name, std::string payload_json);
Status<std::string> emit_menu_action(Host& host, std::string_view event_name);
Status<std::string> emit_view_mode(Host& host, std::string_view mode);
// "gist:auth-changed" with the `AuthStatus` {`signedIn`, `username` (null when none)}.
Status<std::string> emit_auth_changed(Host& host, const nlohmann::ordered_json& auth_status);

// The one JSON writer for everything that crosses to the page: compact, and invalid UTF-8
// (a path that is not valid Unicode) replaced by U+FFFD rather than failing.
std::string to_json_text(const nlohmann::ordered_json& value);

// A value already written as JSON text, for answers too large to build as a JSON value first.
struct JsonText {
  std::string text;
};

}  // namespace tessoly
