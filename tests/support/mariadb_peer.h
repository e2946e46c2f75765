// The private MariaDB server of the tests (tests/peers/mariadb.sh, started once by the CTest fixture
// "mariadb"): where it listens, its login, and the mariadb client as the independent reader of what
// was stored. Only tests include this.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/missing_peer.h"
#include "tests/support/project.h"

namespace tests::support {

struct MariaDb {
  std::filesystem::path state;
  int port = 0;
  std::string socket;
  std::string user;
  std::string password;
  std::string missing;  // why the server cannot be used; empty when it can

  static MariaDb find() {
    MariaDb peer;
    peer.state = buildFile("peers/mariadb");
    if (std::filesystem::exists(peer.state / "missing")) {
      peer.missing = "MariaDB test server: " + readFile(peer.state / "missing");
    } else if (!std::filesystem::exists(peer.state / "port")) {
      peer.missing = "the MariaDB test server was not started (the ctest fixture peer_mariadb_start)";
    } else {
      peer.port = std::atoi(readFile(peer.state / "port").c_str());
      peer.socket = readFile(peer.state / "socket");
      peer.user = readFile(peer.state / "user");
      peer.password = readFile(peer.state / "password");
    }
    return peer;
  }

  // Why the server cannot be reached over ODBC (the driver name "SQL Server" of the tests' own
  // odbcinst.ini, which ctest names in ODBCSYSINI); empty when it can.
  std::string odbcMissing() const {
    if (!missing.empty()) return missing;
    const auto odbc = state / "odbc";
    if (std::filesystem::exists(odbc / "missing")) return "ODBC: " + readFile(odbc / "missing");
    const char* sysIni = std::getenv("ODBCSYSINI");
    if (sysIni == nullptr || std::filesystem::path(sysIni) != odbc) {
      return "ODBCSYSINI must name " + odbc.string() + " when the test starts (ctest sets it)";
    }
    if (!std::filesystem::exists(odbc / "odbcinst.ini")) return "no odbcinst.ini in " + odbc.string();
    return {};
  }

  std::string hostSetting() const { return "127.0.0.1:" + std::to_string(port); }

  // Runs SQL through the mariadb client in UTF-8 (batch mode, no column names); its output, or
  // nothing with a test failure when the client fails.
  std::string client(const std::string& sql, const std::string& database = "") const {
    std::vector<std::string> argv = {"mariadb",
                                     "--defaults-file=" + (state / "client.cnf").string(),
                                     "--default-character-set=utf8mb4",
                                     "-N",
                                     "-B",
                                     "-e",
                                     sql};
    if (!database.empty()) argv.push_back(database);
    const auto r = runCommand(argv);
    EXPECT_EQ(r.exitCode, 0) << sql << "\n" << r.errors;
    return r.output;
  }
};

// Bytes as the client's HEX() writes them.
inline std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) out += digits[c >> 4], out += digits[c & 15];
  return out;
}

// A database of one test program's own (<prefix>_<pid>), made anew and dropped at the end.
class ScratchDatabase {
 public:
  ScratchDatabase(const MariaDb& peer, const std::string& prefix)
      : peer_(peer), name_(prefix + "_" + std::to_string(::getpid())) {
    peer_.client("DROP DATABASE IF EXISTS " + name_ + "; CREATE DATABASE " + name_);
  }
  ~ScratchDatabase() { peer_.client("DROP DATABASE IF EXISTS " + name_); }
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  const std::string& name() const { return name_; }
  // SQL through the mariadb client in this database.
  std::string client(const std::string& sql) const { return peer_.client(sql, name_); }

 private:
  const MariaDb& peer_;
  std::string name_;
};

}  // namespace tests::support
