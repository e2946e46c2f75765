/*
 * Reads a server's login from its settings section, connects over ODBC and runs bound statements
 * with tracing. A failure always writes the statement and the server's diagnostic, while a success
 * is written only with TEST above 1. Each SQLTAMU call builds a Connection local to that call, so
 * the statements of one call share a session and separate calls do not. DBF2TAMU turns office
 * values into bound parameters.
 */
#include <cmath>
#include <cstdlib>
#include <string>

#include "tool/partners/sql_session.h"
#include "base/ascii.h"
#include "base/date.h"
#include "tool/logs.h"
#include "tool/partners/partners.h"
#include "tool/run_settings.h"
#include "tool/settings_file.h"

namespace tool::partners {

using platform::dbf::Value;
using platform::odbc::Connection;
using platform::odbc::Statement;

namespace {

void traceFailure(std::string_view sent, const platform::odbc::Diagnostic& d) {
  DEBBUCH("SQL -> " + std::string(sent));
  DEBBUCH("SQL <- " + d.state + " - " + d.message);
}

}  // namespace

// Only DATA has a non-empty default in [TAMUXIS]; every [DUSKAR] setting defaults to empty.
ServerSettings technicalDataServer() {
  return {GETINI("TAMUXIS", "HOST", ""), GETINI("TAMUXIS", "DATA", "VesparinDaten"), GETINI("TAMUXIS", "USER", ""),
          GETINI("TAMUXIS", "CODE", "")};
}

ServerSettings archiveServer() {
  return {GETINI("DUSKAR", "HOST", ""), GETINI("DUSKAR", "DATA", ""), GETINI("DUSKAR", "USER", ""),
          GETINI("DUSKAR", "CODE", "")};
}

void connectServer(Connection& connection, const ServerSettings& server) {
  const auto target = platform::odbc::sqlServer(server.host, server.database, server.user, server.password);
  // A failed connect is only traced; the caller carries on, and each statement then fails and is
  // traced on its own.
  if (!connection.connect(target)) traceFailure(target.logText(), connection.diagnostic());
}

Statement& DBF2TAMU(Statement& statement, const Value& value) {
  switch (value.type) {
    case Value::Type::kCharacter: return statement.text(base::trimBlanks(value.text));
    case Value::Type::kNumeric: return statement.number(value.number, value.decimals);
    case Value::Type::kLogical: return statement.logical(value.logical);
    case Value::Type::kDate: return statement.date(base::Date::fromJulian(value.julian));
  }
  // Reached only for a value type the switch does not name.
  return statement.null();
}

namespace {

// SQLEXECSTR with the rows of a query.
platform::odbc::Result executeTraced(Connection& connection, const Statement& statement) {
  platform::odbc::Result result = connection.execute(statement);
  if (!result.ok) {
    traceFailure(statement.logText(), result.diagnostic);
  } else if (runSettings().NTEST > 1) {
    DEBBUCH("SQL -> " + statement.logText());
  }
  return result;
}

}  // namespace

bool SQLEXECSTR(Connection& connection, const Statement& statement) { return executeTraced(connection, statement).ok; }

std::vector<bool> SQLTAMU(const std::vector<Statement>& statements) {
  Connection connection;
  connectServer(connection, technicalDataServer());
  std::vector<bool> done;
  done.reserve(statements.size());
  // Every statement runs even after an earlier one fails, so done[i] answers for statements[i].
  for (const Statement& s : statements) done.push_back(SQLEXECSTR(connection, s));
  return done;
}

std::vector<double> SQLTAMU(const Statement& query) {
  Connection connection;
  connectServer(connection, technicalDataServer());
  std::vector<double> values;
  const platform::odbc::Result result = executeTraced(connection, query);
  for (const auto& row : result.rows) {
    if (row.empty()) continue;
    // The first column is cut to 128 characters before trimming, so a padded " 12.5 " reads as
    // 12.5.
    const std::string first = base::trimBlanks(std::string_view(row[0]).substr(0, 128));
    // The server writes its numbers in C notation (a float may carry an exponent); only finite ones count.
    if (const double value = std::strtod(first.c_str(), nullptr); !first.empty() && std::isfinite(value)) {
      values.push_back(value);
    }
  }
  return values;
}

}  // namespace tool::partners
