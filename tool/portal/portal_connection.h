// The connection to the portal database: [INTERNET] HOST, USER, CODE (the password, never logged) and
// DATA of korvan.ini. No host is built in: without HOST nothing is connected.
#pragma once

#include "platform/mysql/connection.h"

namespace tool::portal {

// Connects and selects the database DATA (default "vesparin"); that selection is not checked, reads
// from a wrong database fail and count as empty. False when there is no connection.
bool connectPortal(platform::mysql::Connection& db);

}  // namespace tool::portal
