#include "services/settings_store/settings_store.hpp"

namespace tessoly {

// Placeholder until the settings store is built.
AppSettings load_settings(const platform::AppDataDir& dirs) { return {}; }

}  // namespace tessoly
