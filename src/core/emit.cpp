/*
 * Checks an event's name, writes its payload as JSON text and hands both to the host. The menu,
 * view-mode and sign-in helpers go through emit, which ends in emit_json_text, where the host is
 * called.
 */
#include "core/emit.hpp"

#include <string>

namespace tessoly {

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '-' || c == '/' || c == ':' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

std::string to_json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status<std::string> emit(Host& host, std::string_view name, const nlohmann::ordered_json& payload) {
  // Refused before any work goes into the payload; emit_json_text checks again because callers can
  // reach it directly.
  if (!is_valid_event_name(name)) {
    return fail("illegal event name: " + std::string(name));
  }
  std::string text;
  try {
    text = to_json_text(payload);
  } catch (const nlohmann::ordered_json::exception& error) {
    return fail(std::string(error.what()));
  }
  return emit_json_text(host, name, std::move(text));
}

Status<std::string> emit_json_text(Host& host, std::string_view name, std::string payload_json) {
  if (!is_valid_event_name(name)) {
    return fail("illegal event name: " + std::string(name));
  }
  host.deliver_event(std::string(name), payload_json);
  return done;
}

Status<std::string> emit_menu_action(Host& host, std::string_view event_name) {
  // A menu action carries no data, so the payload text is null.
  return emit(host, event_name, nullptr);
}

Status<std::string> emit_view_mode(Host& host, std::string_view mode) {
  return emit(host, "menu:view-mode", std::string(mode));
}

Status<std::string> emit_auth_changed(Host& host, const nlohmann::ordered_json& auth_status) {
  return emit(host, "gist:auth-changed", auth_status);
}

}  // namespace tessoly
