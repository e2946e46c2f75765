// One connection to a MySQL (MariaDB) server over libmariadb: character set latin1 (the Windows code
// page, in which every statement is sent and every answer read), CLIENT_FOUND_ROWS (a change that
// matches a row counts it, also when the values were already there), one statement per call (no
// multi-statements), no automatic reconnect. The connection is closed with the object.
#pragma once

#include <string>
#include <string_view>

#include "platform/mysql/result.h"
#include "platform/mysql/sql.h"

struct st_mysql;

namespace platform::mysql {

inline constexpr unsigned kDefaultPort = 3306;

struct Settings {
  std::string host;      // the host setting: "name", "name:port" or "[v6]:port"; without a port, 3306
  std::string user;      // code page 850
  std::string password;  // code page 850; never part of a message
  std::string socket;    // a local socket instead of the host (tests, benchmarks)
  unsigned connectTimeoutSeconds = 20;
};

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects without selecting a database; false with error() set when it fails. A connection that
  // was open is closed first.
  bool connect(const Settings& settings);
  bool connected() const { return handle_ != nullptr; }
  void close();

  // Selects the database by name (code page 850); false with error() set when the server refuses.
  bool selectDatabase(std::string_view name);

  // Runs one statement: a query with its rows, or a change with its affected rows.
  Result run(const Sql& sql);

  // The last failure of connect or selectDatabase, code page 850, without the password.
  const std::string& error() const { return error_; }
  unsigned errorCode() const { return errorCode_; }

 private:
  void fail(const std::vector<std::string>& secrets);

  st_mysql* handle_ = nullptr;
  std::string error_;
  unsigned errorCode_ = 0;
};

}  // namespace platform::mysql
