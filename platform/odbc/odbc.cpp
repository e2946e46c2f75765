// The one file that includes the ODBC headers.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <memory>

#include "platform/odbc/odbc.h"
#include "base/codepage.h"
#include "base/mask.h"

namespace platform::odbc {

namespace {

// wide() reinterprets char16_t storage as SQLWCHAR, which holds only when the sizes match;
// otherwise the build stops here.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's wide characters are UTF-16");

constexpr SQLULEN kLoginTimeoutSeconds = 20;

SQLWCHAR* wide(std::u16string& text) { return reinterpret_cast<SQLWCHAR*>(text.data()); }

// length counts UTF-16 units, not bytes.
std::string narrow(const SQLWCHAR* text, size_t length) {
  return base::utf16ToCp850(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

Diagnostic readDiagnostic(SQLSMALLINT type, SQLHANDLE handle, const std::vector<std::string>& secrets) {
  Diagnostic d;
  SQLWCHAR state[6] = {};
  SQLINTEGER native = 0;
  std::u16string message(1024, u'\0');
  SQLSMALLINT length = 0;
  SQLRETURN r =
      SQLGetDiagRecW(type, handle, 1, state, &native, wide(message), static_cast<SQLSMALLINT>(message.size()), &length);
  // Info with a length at or past the buffer means the text was cut; the buffer grows to length
  // plus one for the terminator and the record is read again.
  if (r == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
    message.assign(static_cast<size_t>(length) + 1, u'\0');
    r = SQLGetDiagRecW(type, handle, 1, state, &native, wide(message), static_cast<SQLSMALLINT>(message.size()),
                       &length);
  }
  // When no record can be read, the general state HY000 is given so the caller still has a
  // diagnostic.
  if (!SQL_SUCCEEDED(r)) {
    d.state = "HY000";
    d.message = "no diagnostic";
    return d;
  }
  d.state = narrow(state, 5);
  d.nativeCode = native;
  // length is clamped to 0..buffer size so the copy cannot run past the text; the message is
  // masked with the connection's secrets before it is kept.
  const size_t shown = std::min<size_t>(static_cast<size_t>(length < 0 ? 0 : length), message.size());
  d.message = base::maskSecrets(narrow(wide(message), shown), secrets);
  return d;
}

// Frees the statement handle on every return path of execute, early failures included.
struct StatementHandle {
  SQLHSTMT handle = SQL_NULL_HSTMT;
  ~StatementHandle() {
    if (handle != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, handle);
  }
};

// Buffers of the bound values: they must stay where they are until the statement has run.
struct Bindings {
  // Each vector has one slot per value, indexed by the value's position, and is sized once so the
  // addresses handed to the driver do not move.
  explicit Bindings(size_t n) : texts(n), integers(n), decimals(n), bits(n), dates(n), indicators(n) {}
  std::vector<std::u16string> texts;
  std::vector<SQLBIGINT> integers;
  std::vector<std::string> decimals;
  std::vector<unsigned char> bits;
  std::vector<SQL_DATE_STRUCT> dates;
  std::vector<SQLLEN> indicators;
};

// Binds value i as one-based parameter number: text as UTF-16 with its byte length in the
// indicator, integers as SQLBIGINT, decimals as character digits, logicals as a bit, dates as a
// date struct, and Null as a NULL varchar.
SQLRETURN bindOne(SQLHSTMT stmt, SQLUSMALLINT number, const Statement::Value& value, Bindings& b, size_t i) {
  SQLLEN& indicator = b.indicators[i];
  if (const auto* text = std::get_if<std::string>(&value)) {
    b.texts[i] = base::cp850ToUtf16(*text);
    const SQLULEN size = b.texts[i].size();
    indicator = static_cast<SQLLEN>(size * sizeof(SQLWCHAR));
    // Over 4000 UTF-16 units binds as long text; an empty text still declares a column size of 1
    // while its indicator says 0 bytes.
    return SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR, size > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
                            size == 0 ? 1 : size, 0, wide(b.texts[i]), indicator, &indicator);
  }
  if (const auto* integer = std::get_if<int64_t>(&value)) {
    b.integers[i] = *integer;
    indicator = 0;
    return SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &b.integers[i], 0,
                            &indicator);
  }
  if (const auto* decimal = std::get_if<Statement::Decimal>(&value)) {
    b.decimals[i] = decimal->digits;
    SQLULEN precision = 0;
    // Only digit characters count toward precision, so "-12.50" gives precision 4 with the sign
    // and point left out.
    for (char c : decimal->digits) precision += (c >= '0' && c <= '9') ? 1 : 0;
    indicator = static_cast<SQLLEN>(b.decimals[i].size());
    return SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, precision,
                            static_cast<SQLSMALLINT>(decimal->decimals), b.decimals[i].data(), indicator, &indicator);
  }
  if (const auto* logical = std::get_if<bool>(&value)) {
    b.bits[i] = *logical ? 1 : 0;
    indicator = 0;
    return SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 1, 0, &b.bits[i], 0, &indicator);
  }
  if (const auto* date = std::get_if<base::Date>(&value)) {
    SQL_DATE_STRUCT& d = b.dates[i];
    // The empty date is bound as NULL through the indicator, and the struct is left unset.
    if (date->empty()) {
      indicator = SQL_NULL_DATA;
    } else {
      d.year = static_cast<SQLSMALLINT>(date->year());
      d.month = static_cast<SQLUSMALLINT>(date->month());
      d.day = static_cast<SQLUSMALLINT>(date->day());
      indicator = 0;
    }
    return SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &d, 0, &indicator);
  }
  // Reached only for Statement::Null, the one variant alternative not handled above.
  indicator = SQL_NULL_DATA;
  return SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, &indicator);
}

// One column of the current row as text; false when the driver fails.
bool readColumn(SQLHSTMT stmt, SQLUSMALLINT column, std::string& out) {
  // out is cleared first so a NULL column comes back as empty text.
  out.clear();
  std::u16string all;
  SQLWCHAR buffer[1024];
  for (;;) {
    SQLLEN indicator = 0;
    // Each call returns the next piece of a long value until SQL_NO_DATA or a last piece.
    const SQLRETURN r = SQLGetData(stmt, column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
    if (r == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(r)) return false;
    if (indicator == SQL_NULL_DATA) return true;
    // One unit is kept back for the terminator the driver writes, so a full piece holds 1023
    // units.
    const size_t capacity = sizeof buffer / sizeof buffer[0] - 1;
    // A piece is partial when the driver reports info and either cannot give the total or the
    // remaining length exceeds the buffer; e.g. 3000 units left gives indicator 6000 bytes, 3000 >
    // 1023, so 1023 are kept and the loop runs again.
    const bool more = r == SQL_SUCCESS_WITH_INFO &&
                      (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) / sizeof(SQLWCHAR) > capacity);
    const size_t got = more ? capacity : static_cast<size_t>(indicator) / sizeof(SQLWCHAR);
    all.append(reinterpret_cast<const char16_t*>(buffer), got);
    if (!more) break;
  }
  out = base::utf16ToCp850(all);
  return true;
}

}  // namespace

Connection::~Connection() { close(); }

// Releases in reverse order of setup: disconnect, connection handle, environment; a second call
// does nothing because every handle is reset and connected_ cleared.
void Connection::close() {
  if (connected_) SQLDisconnect(connection_);
  if (connection_ != nullptr) SQLFreeHandle(SQL_HANDLE_DBC, connection_);
  if (environment_ != nullptr) SQLFreeHandle(SQL_HANDLE_ENV, environment_);
  connected_ = false;
  connection_ = nullptr;
  environment_ = nullptr;
}

bool Connection::connect(const ConnectionString& connection) {
  // Any earlier connection and diagnostic are dropped, and the secrets are copied so later
  // diagnostics are masked with this connection's values.
  close();
  diagnostic_ = {};
  secrets_ = connection.secrets();
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_))) {
    environment_ = nullptr;
    diagnostic_ = {"HY001", 0, "no ODBC environment"};
    return false;
  }
  // The ODBC 3 version is set on the environment before a connection handle is allocated from it.
  SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_))) {
    connection_ = nullptr;
    // The connection handle could not be allocated, so the diagnostic comes from the environment.
    diagnostic_ = readDiagnostic(SQL_HANDLE_ENV, environment_, secrets_);
    close();
    return false;
  }
  SQLSetConnectAttr(connection_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0);
  std::u16string text = base::cp850ToUtf16(connection.text());
  // With no window and NOPROMPT, the driver fails instead of asking for missing attributes.
  const SQLRETURN r = SQLDriverConnectW(connection_, nullptr, wide(text), static_cast<SQLSMALLINT>(text.size()),
                                        nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(r)) {
    diagnostic_ = readDiagnostic(SQL_HANDLE_DBC, connection_, secrets_);
    close();
    return false;
  }
  connected_ = true;
  return true;
}

Result Connection::execute(const Statement& statement) {
  Result result;
  // Checked before any handle is allocated: no connection gives 08003, and a refused statement
  // gives HY000 with the refusal as message; neither reaches the driver.
  if (!connected_) {
    result.diagnostic = {"08003", 0, "not connected"};
    return result;
  }
  if (!statement.refusal().empty()) {
    result.diagnostic = {"HY000", 0, statement.refusal()};
    return result;
  }
  StatementHandle stmt;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &stmt.handle))) {
    stmt.handle = SQL_NULL_HSTMT;
    result.diagnostic = readDiagnostic(SQL_HANDLE_DBC, connection_, secrets_);
    return result;
  }
  // Every failure after allocation goes through here, dropping rows already read and reading the
  // statement handle's diagnostic.
  const auto failed = [&] {
    result.ok = false;
    result.rows.clear();
    result.diagnostic = readDiagnostic(SQL_HANDLE_STMT, stmt.handle, secrets_);
    return result;
  };
  const auto& values = statement.values();
  // bindings lives until execute returns, so the bound addresses stay valid through SQLExecDirectW
  // and the fetches.
  Bindings bindings(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    if (!SQL_SUCCEEDED(bindOne(stmt.handle, static_cast<SQLUSMALLINT>(i + 1), values[i], bindings, i))) {
      return failed();
    }
  }
  std::u16string text = base::cp850ToUtf16(statement.sqlText());
  const SQLRETURN r = SQLExecDirectW(stmt.handle, wide(text), static_cast<SQLINTEGER>(text.size()));
  if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA) return failed();  // no data: a change that matched no row
  SQLLEN count = -1;
  // count keeps -1 when the driver gives no row count, matching Result's meaning of -1.
  if (SQL_SUCCEEDED(SQLRowCount(stmt.handle, &count))) result.affectedRows = count;
  SQLSMALLINT columns = 0;
  // Rows are fetched only when the statement produced a result set; a change reports no columns
  // and skips the loop.
  if (r != SQL_NO_DATA && SQL_SUCCEEDED(SQLNumResultCols(stmt.handle, &columns)) && columns > 0) {
    for (;;) {
      const SQLRETURN f = SQLFetch(stmt.handle);
      if (f == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(f)) return failed();
      std::vector<std::string> row(static_cast<size_t>(columns));
      for (SQLSMALLINT c = 0; c < columns; ++c) {
        // A column that fails to read fails the whole statement instead of returning a partial
        // row.
        if (!readColumn(stmt.handle, static_cast<SQLUSMALLINT>(c + 1), row[static_cast<size_t>(c)])) return failed();
      }
      result.rows.push_back(std::move(row));
    }
  }
  // ok is set only after every row is read, so a failure midway never looks like a short answer.
  result.ok = true;
  return result;
}

}  // namespace platform::odbc
