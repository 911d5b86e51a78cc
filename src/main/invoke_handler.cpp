/*
 * Runs the command a page request names and hands the outcome to the request's responder as a
 * Reply. A Runs::Main command is run and answered before invoke_handler returns; the others run as
 * a task and post their reply back to the main thread. Exceptions derived from std::exception
 * become error replies on the way.
 */
#include "main/invoke_handler.hpp"

#include <exception>
#include <memory>

#include "core/emit.hpp"

namespace tessoly {
namespace {

Reply make_reply(AppResult<nlohmann::ordered_json> outcome) {
  if (!outcome) return error_reply(outcome.error());
  try {
    // Writing the value as text can throw too, and by then run_body's catch is behind us, hence a
    // handler here as well.
    return Reply{true, to_json_text(*outcome)};
  } catch (const std::exception& failure) {
    return error_reply(AppError::message(failure.what()));
  }
}

Reply make_reply(AppResult<JsonText> outcome) {
  if (!outcome) return error_reply(outcome.error());
  return Reply{true, std::move(outcome->text)};
}

// A command that throws is a fault in the command; the page still gets an answer.
template <class Body>
auto run_body(const Body& body, App& app, const Args& args) -> decltype(body(app, args)) {
  try {
    return body(app, args);
  } catch (const std::exception& failure) {
    return fail(AppError::message(failure.what()));
  }
}

Reply answer(const Command& command, App& app, const Args& args) {
  // Where both bodies are set, the written one wins; its text goes out as it is, without being
  // serialized again.
  if (command.written_body) return make_reply(run_body(command.written_body, app, args));
  return make_reply(run_body(command.body, app, args));
}

}  // namespace

Reply error_reply(const AppError& error) { return Reply{false, to_json_text(error.message_text())}; }

std::string command_not_found_text(const std::string& command) {
  return "command " + command + " not found";
}

bool invoke_handler(App& app, const CommandTable& table, Request request) {
  const Command* command = table.find(request.command);
  if (!command) return false;

  if (command->runs == Runs::Main) {
    Args args(request.command, request.args);
    request.respond(answer(*command, app, args));
    return true;
  }

  // The work outlives this call, so it and the reply it posts share ownership of the request.
  // `app` and `command` are only borrowed and must stay alive until the work ends.
  auto shared = std::make_shared<Request>(std::move(request));
  auto work = [&app, command, shared] {
    Args args(shared->command, shared->args);
    auto reply = answer(*command, app, args);
    app.host.post_to_main([shared, reply = std::move(reply)]() mutable { shared->respond(std::move(reply)); });
  };
  if (command->runs == Runs::Thread) {
    app.tasks.spawn_thread(std::move(work));
  } else {
    app.tasks.spawn(std::move(work));
  }
  return true;
}

}  // namespace tessoly
