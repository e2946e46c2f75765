#include "tool/portal/portal_connection.h"

#include "tool/settings_file.h"

namespace tool::portal {

bool connectPortal(platform::mysql::Connection& db) {
  platform::mysql::Settings settings;
  settings.host = GETINI("INTERNET", "HOST", "");
  settings.user = GETINI("INTERNET", "USER", "");
  settings.password = GETINI("INTERNET", "CODE", "");
  const std::string database = GETINI("INTERNET", "DATA", "vesparin");
  // An empty host would reach a server on this machine's default socket: not the portal.
  if (settings.host.empty() || !db.connect(settings)) return false;
  db.selectDatabase(database);
  return true;
}

}  // namespace tool::portal
