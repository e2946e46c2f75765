// The ODBC session of the exports: a connection to the server named by one section of the settings.
#pragma once

#include <string_view>

#include "platform/odbc/odbc.h"

namespace tool::partners {

// Connects with "Driver={SQL Server};Server=<HOST>;Database=<DATA>;Uid=<USER>;Pwd=<CODE>;" of the
// section (HOST may carry ":port"). A failed connect is traced as "SQL -> <connection, password
// masked>" and "SQL <- <state> - <message>"; the statements of the session then fail and are traced
// one by one.
void connectSection(platform::odbc::Connection& connection, std::string_view section,
                    std::string_view defaultDatabase);

}  // namespace tool::partners
