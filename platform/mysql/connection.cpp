/*
 * Opens one libmariadb connection and turns its answers into the Column and Value types,
 * converting every text between code page 850 and the Windows code page used on the wire. connect
 * sets the options and the code page before mysql_real_connect. run checks the handle and the
 * statement's refusal, clears NO_BACKSLASH_ESCAPES, sends the statement, then describes each
 * column and reads each row. handle_, error_ and errorCode_ are shared by all methods, and a
 * server message is always masked of secrets before it is stored.
 */
#include "platform/mysql/connection.h"

#include <mysql.h>

#include <memory>
#include <utility>

#include "base/codepage.h"
#include "base/mask.h"
#include "platform/inet/url.h"

namespace platform::mysql {

namespace {

// The client library sets itself up on first use, which is not safe in two threads at once.
bool libraryReady() {
  // A function-local static is initialised once, even with threads, so the library is set up on
  // the first call only; a failed set-up stays false for every later connect.
  static const bool ready = mysql_library_init(0, nullptr, nullptr) == 0;
  return ready;
}

struct ResultDeleter {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};

// Columns with character set number 63 keep their raw bytes: readValue neither converts nor pads
// them.
bool isBinary(const MYSQL_FIELD& f) { return f.charsetnr == 63; }

Column describe(const MYSQL_FIELD& f) {
  Column c;
  c.name = base::cp1252ToCp850(std::string_view(f.name, f.name_length));
  c.decimals = f.decimals;
  unsigned bytesPerCharacter = 1;
  if (const MARIADB_CHARSET_INFO* cs = mariadb_get_charset_by_nr(f.charsetnr); cs && cs->char_maxlen > 0) {
    bytesPerCharacter = cs->char_maxlen;
  }
  // f.length counts bytes, so it is divided by the widest character of the column's set: a utf8mb4
  // VARCHAR(40) has length 160 and char_maxlen 4, giving width 40.
  c.width = static_cast<unsigned>(f.length / bytesPerCharacter);
  switch (f.type) {
    case MYSQL_TYPE_TINY: c.kind = Value::Kind::kLogical; break;
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE: c.kind = Value::Kind::kNumber; break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: c.kind = Value::Kind::kDate; break;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_JSON:
    case MYSQL_TYPE_GEOMETRY:
      c.kind = Value::Kind::kText;
      c.longText = true;
      break;
    default:  // character columns; DATETIME, TIME and the rest as the server writes them
      c.kind = Value::Kind::kText;
      break;
  }
  return c;
}

// Only non-binary character columns are padded to their width in readValue; blobs and numbers
// never are.
bool isPadded(const MYSQL_FIELD& f) {
  switch (f.type) {
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET: return !isBinary(f);
    default: return false;
  }
}

Value readValue(const MYSQL_FIELD& f, const Column& c, const char* data, unsigned long length) {
  // A null data pointer is SQL NULL, told apart from an empty text whose pointer is set and whose
  // length is 0.
  if (data == nullptr) return Value(Value::Kind::kNull, {});
  std::string_view raw(data, length);
  // Numbers, dates and logicals keep the server's text unchanged; length is used so bytes after a
  // NUL are kept too.
  if (c.kind != Value::Kind::kText || isBinary(f)) return Value(c.kind, std::string(raw));
  std::string text = base::cp1252ToCp850(raw);
  // Code page 850 has one byte per character, so size counts characters: CHAR(8) "Kopien" has 6
  // and gets 2 spaces.
  if (isPadded(f) && text.size() < c.width) text.append(c.width - text.size(), ' ');
  return Value(Value::Kind::kText, std::move(text));
}

// The password in the code page it is sent in, which is the form in which a server message could
// quote it and so the form to mask.
std::string passwordSecret(std::string_view password) { return base::cp850ToCp1252(password); }

}  // namespace

Connection::~Connection() { close(); }

// The moved-from object keeps a null handle, so its destructor closes nothing.
Connection::Connection(Connection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)), errorCode_(other.errorCode_) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = std::move(other.error_);
    errorCode_ = other.errorCode_;
  }
  return *this;
}

void Connection::close() {
  if (handle_ != nullptr) mysql_close(handle_);
  handle_ = nullptr;
}

// Reads the error from handle_, so it must run before close; connect calls it first for that
// reason.
void Connection::fail(const std::vector<std::string>& secrets) {
  errorCode_ = mysql_errno(handle_);
  error_ = base::cp1252ToCp850(base::maskSecrets(mysql_error(handle_), secrets));
}

bool Connection::connect(const Settings& settings) {
  close();
  error_.clear();
  errorCode_ = 0;
  // On failure handle_ stays null or is set without a connection; close in the next connect frees
  // it either way.
  if (!libraryReady() || (handle_ = mysql_init(nullptr)) == nullptr) {
    error_ = "the MySQL client library could not be set up";
    return false;
  }
  const std::vector<std::string> secrets = {passwordSecret(settings.password)};
  const unsigned timeout = settings.connectTimeoutSeconds;
  // Statements go out and answers come back in the Windows code page.
  mysql_options(handle_, MYSQL_SET_CHARSET_NAME, "latin1");
  mysql_options(handle_, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  // A server must not be able to ask for local files (LOAD DATA LOCAL): nothing here sends any.
  const unsigned noLocalFiles = 0;
  mysql_options(handle_, MYSQL_OPT_LOCAL_INFILE, &noLocalFiles);

  const platform::inet::Url host = platform::inet::Url::parse(settings.host);
  const std::string hostName = base::cp850ToCp1252(host.host);
  const std::string user = base::cp850ToCp1252(settings.user);
  const std::string password = passwordSecret(settings.password);
  const bool local = !settings.socket.empty();
  // With a socket the host is null and the port 0; otherwise the URL's port, or 3306 when it gives
  // none.
  if (mysql_real_connect(handle_, local ? nullptr : hostName.c_str(), user.c_str(), password.c_str(), nullptr,
                         local ? 0 : (host.port > 0 ? static_cast<unsigned>(host.port) : kDefaultPort),
                         local ? settings.socket.c_str() : nullptr, CLIENT_FOUND_ROWS) == nullptr) {
    // The message is taken before close frees the handle, and the password is masked in it.
    fail(secrets);
    close();
    return false;
  }
  return true;
}

bool Connection::selectDatabase(std::string_view name) {
  if (handle_ == nullptr) {
    error_ = "not connected";
    errorCode_ = 0;
    return false;
  }
  // fail({}): a database name is nothing to mask.
  if (mysql_select_db(handle_, base::cp850ToCp1252(name).c_str()) != 0) {
    fail({});
    return false;
  }
  return true;
}

Result Connection::run(const Sql& sql) {
  Result result;
  if (handle_ == nullptr) {
    result.message = "not connected";
    return result;
  }
  if (!sql.refusal().empty()) {
    result.outcome = Outcome::kRefused;
    result.message = sql.refusal();
    return result;
  }
  // Clears columns and rows, so a failed result never carries part of an answer.
  const auto failed = [&] {
    result.outcome = Outcome::kFailed;
    result.errorCode = mysql_errno(handle_);
    result.message = base::cp1252ToCp850(base::maskSecrets(mysql_error(handle_), sql.secrets()));
    result.columns.clear();
    result.rows.clear();
    return result;
  };
  // The escaping relies on backslash escapes; a session switched to NO_BACKSLASH_ESCAPES would read
  // \' as the end of a literal, so it is switched back before anything is sent.
  unsigned status = 0;
  // The status is checked on every run, since any earlier statement may have changed the mode;
  // when the status cannot be read, nothing is reset.
  if (mariadb_get_infov(handle_, MARIADB_CONNECTION_SERVER_STATUS, &status) == 0 &&
      (status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0) {
    static constexpr std::string_view reset = "SET SESSION sql_mode=REPLACE(@@sql_mode,'NO_BACKSLASH_ESCAPES','')";
    // A failed reset returns before the statement is sent, so it never goes out under the wrong
    // mode.
    if (mysql_real_query(handle_, reset.data(), reset.size()) != 0) return failed();
  }
  const std::string& text = sql.statement();
  if (mysql_real_query(handle_, text.data(), text.size()) != 0) return failed();
  std::unique_ptr<MYSQL_RES, ResultDeleter> rows(mysql_store_result(handle_));
  // With no result set a field count of 0 means a change such as INSERT or UPDATE, which reports
  // affected rows and the insert id; a nonzero count means the rows could not be fetched.
  if (!rows) {
    if (mysql_field_count(handle_) != 0) return failed();
    result.outcome = Outcome::kDone;
    result.affectedRows = mysql_affected_rows(handle_);
    result.insertId = mysql_insert_id(handle_);
    return result;
  }
  const unsigned count = mysql_num_fields(rows.get());
  const MYSQL_FIELD* fields = mysql_fetch_fields(rows.get());
  result.columns.reserve(count);
  for (unsigned i = 0; i < count; ++i) result.columns.push_back(describe(fields[i]));
  result.rows.reserve(mysql_num_rows(rows.get()));
  while (MYSQL_ROW row = mysql_fetch_row(rows.get())) {
    // The lengths are needed because values may hold NUL bytes, as "nul\0byte" does.
    const unsigned long* lengths = mysql_fetch_lengths(rows.get());
    std::vector<Value> values;
    values.reserve(count);
    for (unsigned i = 0; i < count; ++i) values.push_back(readValue(fields[i], result.columns[i], row[i], lengths[i]));
    result.rows.push_back(std::move(values));
  }
  result.outcome = Outcome::kDone;
  result.affectedRows = mysql_affected_rows(handle_);
  return result;
}

}  // namespace platform::mysql
