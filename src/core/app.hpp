#pragma once
// Everything a command can reach: the shared state, the host and the platform services.
// Passed first to every command instead of globals.

#include "core/host.hpp"
#include "core/task_runtime.hpp"
#include "platform/app_data_dir.hpp"
#include "platform/credential_store.hpp"
#include "platform/dialogs.hpp"
#include "platform/font_query.hpp"
#include "platform/shell_opener.hpp"
#include "state/app_state.hpp"

namespace tessoly {

struct App {
  AppState& state;
  Host& host;
  platform::AppDataDir& data_dir;
  platform::CredentialStore& credentials;
  platform::FontQuery& fonts;
  platform::ShellOpener& opener;
  platform::Dialogs& dialogs;
  TaskRuntime& tasks;
};

}  // namespace tessoly
