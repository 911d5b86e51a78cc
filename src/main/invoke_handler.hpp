#pragma once
// The command dispatcher: one request of the page in, one JSON value or error text out.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/command_table.hpp"
#include "core/app.hpp"

namespace tessoly {

// ok: `json` is the command's value; otherwise `json` is the error text as one JSON string.
struct Reply {
  bool ok;
  std::string json;
};

using Responder = std::function<void(Reply)>;

struct Request {
  std::string command;
  nlohmann::json args;
  Responder respond;  // used exactly once
};

// The error reply: the message text as one JSON string.
Reply error_reply(const AppError& error);

// Answers false (and leaves the request unanswered) when the name is no command; the host
// then rejects the call with its own not-found error.
bool invoke_handler(App& app, const CommandTable& table, Request request);

// The host's not-found error text.
std::string command_not_found_text(const std::string& command);

}  // namespace tessoly
