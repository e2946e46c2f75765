// The ODBC layer of the export jobs, over unixODBC: connection strings with their values escaped,
// statements whose values are all bound parameters (text as UTF-16, ids as 64-bit integers, dates as
// SQL dates), and diagnostics in which no password appears. Text inside is code page 850. The ODBC
// headers stay inside odbc.cpp: their global BOOL, DWORD and BYTE clash with other code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/date.h"
#include "base/sql_fragment.h"

namespace platform::odbc {

using Fragment = base::SqlFragment;

// One attribute value of a connection string: as it is, or in braces (a '}' inside doubled) when it
// holds ';', '{' or '}' or begins or ends with a blank, so that it cannot end early or add attributes.
std::string connectionValue(std::string_view value);

class ConnectionString {
 public:
  // "Driver={<driver>};"
  explicit ConnectionString(std::string_view driver);
  // "<key>=<value>;" (the key is written in the program; the value escaped).
  ConnectionString& set(Fragment key, std::string_view value);
  // The same for a password: "***" in the log text and masked in every diagnostic.
  ConnectionString& secret(Fragment key, std::string_view value);

  // What the driver manager gets (code page 850; sent as UTF-16).
  const std::string& text() const { return text_; }
  const std::string& logText() const { return log_; }
  // The secrets as written and as escaped: for masking.
  const std::vector<std::string>& secrets() const { return secrets_; }

 private:
  std::string text_;
  std::string log_;
  std::vector<std::string> secrets_;
};

// "Driver={SQL Server};Server=<host>;Database=<database>;Uid=<user>;Pwd=<password>;". A host setting
// that carries ":port" gives "Server=<host>;Port=<port>;".
ConnectionString sqlServer(std::string_view hostSetting, std::string_view database, std::string_view user,
                           std::string_view password);

// A statement with parameter markers; every value is a bound parameter.
class Statement {
 public:
  Statement() = default;
  Statement(Fragment fragment) { sql(fragment); }

  Statement& sql(Fragment fragment);
  // A table or column name from the settings: letters, digits and '_' (not first a digit), parts
  // joined by '.', at most 128 characters each; anything else refuses the statement.
  Statement& name(std::string_view name);
  // Text in code page 850, bound as UTF-16.
  Statement& text(std::string_view text);
  // An id or count: a 64-bit integer.
  Statement& integer(int64_t value);
  // A decimal number with the given places (bound as an exact decimal); refused when not finite.
  Statement& number(double value, int decimals);
  Statement& logical(bool value);
  // An SQL date; the empty date is NULL.
  Statement& date(base::Date value);
  Statement& null();

  // The SQL text with '?' where the values go.
  const std::string& sqlText() const { return sql_; }
  // The statement with its values written in (text quoted with '' for a quote, dates dd/mm/yyyy): for
  // log lines.
  std::string logText() const;
  // Why it may not be run; empty when it may.
  const std::string& refusal() const { return refusal_; }

  struct Decimal {
    std::string digits;  // "-12.50"
    int decimals = 0;
  };
  struct Null {};
  using Value = std::variant<std::string, int64_t, Decimal, bool, base::Date, Null>;
  const std::vector<Value>& values() const { return values_; }

 private:
  Statement& bind(Value value);

  std::string sql_;
  std::string refusal_;
  std::vector<Value> values_;
  std::vector<size_t> markers_;  // where each value's '?' stands in sql_
};

// The first diagnostic record of a failed call.
struct Diagnostic {
  std::string state;  // SQLSTATE, e.g. "23000"
  int64_t nativeCode = 0;
  std::string message;  // code page 850, every secret of the connection string masked
};

struct Result {
  bool ok = false;
  Diagnostic diagnostic;                       // when not ok
  std::vector<std::vector<std::string>> rows;  // a query's rows as text (code page 850; NULL empty)
  int64_t affectedRows = -1;                   // a change's rows, -1 when the driver does not say
};

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects without prompting (the tool has no user to answer a dialog); false with diagnostic()
  // set when it fails. A connection that was open is closed first.
  bool connect(const ConnectionString& connection);
  bool connected() const { return connected_; }
  // Disconnects and frees the connection and the environment.
  void close();

  // Executes the statement directly with its bound values; a query's rows are read whole.
  Result execute(const Statement& statement);

  const Diagnostic& diagnostic() const { return diagnostic_; }

 private:
  void* environment_ = nullptr;
  void* connection_ = nullptr;
  bool connected_ = false;
  std::vector<std::string> secrets_;
  Diagnostic diagnostic_;
};

}  // namespace platform::odbc
