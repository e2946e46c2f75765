// The ODBC session of the exports: a connection to the server named by one section of the settings.
#pragma once

#include <string>

#include "platform/odbc/odbc.h"

namespace tool::partners {

// HOST (may carry ":port"), DATA, USER and CODE of one server's section.
struct ServerSettings {
  std::string host;
  std::string database;
  std::string user;
  std::string password;
};
ServerSettings technicalDataServer();  // [TAMUXIS]
ServerSettings archiveServer();        // [DUSKAR]

// Connects with "Driver={SQL Server};Server=<host>;Database=<database>;Uid=<user>;Pwd=<password>;".
// A failed connect is traced as "SQL -> <connection, password masked>" and "SQL <- <state> -
// <message>"; the statements of the session then fail and are traced one by one.
void connectServer(platform::odbc::Connection& connection, const ServerSettings& server);

}  // namespace tool::partners
