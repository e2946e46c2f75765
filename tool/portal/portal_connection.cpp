#include "tool/portal/portal_connection.h"

#include "tool/settings_file.h"

namespace tool::portal {

namespace {

// False when there is no connection; else whether DATA could be selected.
bool connectAndSelect(platform::mysql::Connection& db, bool& selected) {
  platform::mysql::Settings settings;
  settings.host = GETINI("INTERNET", "HOST", "");
  settings.user = GETINI("INTERNET", "USER", "");
  settings.password = GETINI("INTERNET", "CODE", "");
  const std::string database = GETINI("INTERNET", "DATA", "vesparin");
  // An empty host would reach a server on this machine's default socket: not the portal.
  if (settings.host.empty() || !db.connect(settings)) return false;
  selected = db.selectDatabase(database);
  return true;
}

}  // namespace

bool connectPortal(platform::mysql::Connection& db) {
  bool selected = false;
  return connectAndSelect(db, selected);
}

bool connectPortalDatabase(platform::mysql::Connection& db) {
  bool selected = false;
  if (!connectAndSelect(db, selected)) return false;
  if (!selected) db.close();
  return selected;
}

}  // namespace tool::portal
