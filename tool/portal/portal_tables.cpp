/*
 * Helpers for the portal sync: a numeric seek in the table's current order, and model names in the
 * form the portal keeps.
 */
#include "tool/portal/portal_tables.h"

#include <algorithm>

#include "base/ascii.h"

namespace tool::portal {

bool seekNumber(platform::dbf::Table& table, double number) {
  return table.seek(platform::dbf::Value::numeric(number));
}

std::string portalModel(std::string_view model) {
  std::string text(model);
  // Stars are removed before trimming, so " *mpc 2000* " becomes "MPC 2000".
  text.erase(std::remove(text.begin(), text.end(), '*'), text.end());
  return base::upperAscii(base::trimBlanks(text));
}

}  // namespace tool::portal
