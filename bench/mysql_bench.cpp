// Figures of the MySQL connection (printed, not checked), against a private MariaDB server started
// for the run (tests/peers/mariadb.sh) and reached over TCP on loopback:
//  - 10,000 single-row inserts, each its own statement (autocommit), through our connection object;
//  - 10,000 single-row selects by primary key through it;
//  - the same statements in the mariadb client's batch mode (one process reading a file of them);
// in three rounds that alternate the two.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/file/file.h"
#include "platform/mysql/mysql.h"
#include "platform/process/process.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/peer.h"
#include "tests/support/project.h"
#include "tests/support/test_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::mysql::Sql;

// Each timed loop and both statement files hold this many statements, and report() divides by it,
// so it must match the number of statements actually run per figure.
constexpr int kRows = 10000;
constexpr int kRounds = 3;

// Wall time since the given point, in fractional seconds. It uses the monotonic clock, so changes
// to the system clock do not skew a figure.
double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// User plus system CPU time. With RUSAGE_CHILDREN it counts only children that have ended and been
// waited for, so clientBatch takes the difference between a reading before and a reading after one
// client run.
double cpuSeconds(int who = RUSAGE_SELF) {
  rusage r{};
  getrusage(who, &r);
  // Seconds and microseconds are summed apart. For example, user 1.9 s and system 0.3 s give 1 + 0
  // + (900000 + 300000) / 1e6 = 2.2.
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Reads a file that the peer script left in the server folder (port, user, password). A missing
// file gives an empty string, which Server treats as a failed start.
std::string state(const std::string& dir, const char* name) {
  return platform::file::readAll(dir + "/" + name).value_or("");
}

// The server for this run, stopped at the end.
class Server {
 public:
  explicit Server(std::string dir) : dir_(std::move(dir)) {
    // Both a zero exit from the script and a non-empty port file are needed; main connects to that
    // port.
    ok_ = platform::process::run({"bash", script(), "start", dir_}) == 0 && !state(dir_, "port").empty();
  }
  // Stops the server even when the start failed, and this also runs when main returns early on an
  // error.
  ~Server() { platform::process::run({"bash", script(), "stop", dir_}); }
  bool ok() const { return ok_; }

 private:
  // KORVAN_SOURCE must be defined at compile time, because the script path is built from it.
  static std::string script() { return std::string(KORVAN_SOURCE) + "/tests/peers/mariadb.sh"; }
  std::string dir_;
  bool ok_ = false;
};

void report(const char* what, double wall, double cpu) {
  // The rate assumes kRows statements per figure: 10,000 statements in 2.0 s print 5000
  // statements/s.
  std::printf("%-46s %8.3f s  %9.0f statements/s  client CPU %6.3f s\n", what, wall, kRows / wall, cpu);
}

// Runs a file of statements through the mariadb client in batch mode over TCP and reports it.
void clientBatch(const char* what, const std::string& peer, int port, const std::string& file) {
  const double cpu = cpuSeconds(RUSAGE_CHILDREN);
  const auto start = Clock::now();
  // The client takes its credentials from client.cnf in the server folder and runs the whole file
  // with one "source" command over TCP, like our connection does.
  const int rc = platform::process::run({"mariadb", "--defaults-file=" + peer + "/client.cnf", "--batch",
                                         "--protocol=TCP", "--host=127.0.0.1", "--port=" + std::to_string(port),
                                         "korvan_bench", "-e", "source " + file});
  const double wall = seconds(start);
  // A failing client is reported but still timed, and main does not count it in failures.
  if (rc != 0) std::printf("mariadb client failed (%d)\n", rc);
  report(what, wall, cpuSeconds(RUSAGE_CHILDREN) - cpu);
}

}  // namespace

int main() {
  tests::support::TestFolder dir;
  const std::string peer = (dir / "peer").string();
  Server server(peer);
  if (!server.ok()) {
    std::printf("the MariaDB server did not start (mariadb-server installed?)\n");
    return 1;
  }
  // atoi gives 0 for text that is not a number.
  const int port = std::atoi(state(peer, "port").c_str());
  platform::mysql::Connection db;
  platform::mysql::Settings settings;
  settings.host = "127.0.0.1:" + std::to_string(port);
  settings.user = state(peer, "user");
  settings.password = state(peer, "password");
  if (!db.connect(settings)) {
    std::printf("connect failed: %s\n", db.error().c_str());
    return 1;
  }
  // This result is not checked; the CREATE TABLE results below are.
  db.run(Sql("CREATE DATABASE korvan_bench"));
  db.selectDatabase("korvan_bench");
  // Two identical tables: "ours" is filled through our connection and "client" through the batch
  // client, so the two insert runs never collide on the primary key.
  for (const char* name : {"ours", "client"}) {
    const auto r = db.run(
        Sql("CREATE TABLE ")
            .name(name)
            .sql(" (id INT PRIMARY KEY, name VARCHAR(40) CHARACTER SET utf8mb4, price DECIMAL(10,2), day DATE)"));
    if (!r.ok()) {
      std::printf("create failed: %s\n", r.message.c_str());
      return 1;
    }
  }

  // The same statements for the client, from files (UTF-8 there).
  std::string inserts;
  std::string selects;
  for (int i = 1; i <= kRows; ++i) {
    // The price is built as i/4 "." i%4*25. For i = 6 this gives "1.50", the same value as
    // number(i * 0.25, 2) below.
    inserts += "INSERT INTO client (id, name, price, day) VALUES (" + std::to_string(i) +
               ", 'M\xC3\xBCller O\\'Brien " + std::to_string(i) + "', " + std::to_string(i / 4) + "." +
               std::to_string(i % 4 * 25) + ", '2026-12-14');\n";
    // Since 7919 and 10000 share no factor, (i*7919)%kRows+1 visits each id from 1 to kRows once.
    // For example, i = 1 gives 7920 and i = 2 gives 5839.
    selects += "SELECT id, name, price, day FROM client WHERE id=" + std::to_string((i * 7919) % kRows + 1) + ";\n";
  }
  const std::string insertFile = (dir / "inserts.sql").string();
  const std::string selectFile = (dir / "selects.sql").string();
  // Both files are written once and reused in every round.
  platform::file::replace(insertFile, inserts);
  platform::file::replace(selectFile, selects);

  // Rounds that alternate the two, so that a busy machine or a warming server favours neither.
  const base::Date day = base::Date::fromYmd(2026, 12, 14);
  int failures = 0;
  // found is reset in each round, so the final line shows the selects of the last round.
  size_t found = 0;
  for (int round = 1; round <= kRounds; ++round) {
    std::printf("round %d\n", round);
    // Both tables are emptied before either insert run, so ids 1 to kRows can be inserted again
    // without duplicate-key failures.
    db.run(Sql("TRUNCATE TABLE ours"));
    db.run(Sql("TRUNCATE TABLE client"));
    double cpu = cpuSeconds();
    auto start = Clock::now();
    for (int i = 1; i <= kRows; ++i) {
      const Sql insert = Sql("INSERT INTO ours (id, name, price, day) VALUES (")
                             .number(int64_t{i})
                             .sql(", ")
                             .text("M\x81ller O'Brien " + std::to_string(i))
                             .sql(", ")
                             .number(i * 0.25, 2)
                             .sql(", ")
                             .date(day)
                             .sql(")");
      // Each insert is its own statement, and a failure is only counted, not stopped on.
      failures += db.run(insert).ok() ? 0 : 1;
    }
    report("  our connection: single-row inserts", seconds(start), cpuSeconds() - cpu);
    // The client's inserts run right after ours, in the same round, and go into the "client"
    // table.
    clientBatch("  mariadb client batch: single-row inserts", peer, port, insertFile);
    cpu = cpuSeconds();
    start = Clock::now();
    found = 0;
    for (int i = 1; i <= kRows; ++i) {
      // Same id sequence as the select file, so both sides read the same rows in the same order.
      const auto r =
          db.run(Sql("SELECT id, name, price, day FROM ours WHERE id=").number(int64_t{(i * 7919) % kRows + 1}));
      failures += r.ok() ? 0 : 1;
      // Each id exists once after the inserts, so a full round adds kRows to found.
      found += r.rows.size();
    }
    report("  our connection: selects by key", seconds(start), cpuSeconds() - cpu);
    clientBatch("  mariadb client batch: selects by key", peer, port, selectFile);
  }

  // One query returns both counts; rows[0] is only read when the query succeeded.
  const auto count = db.run(Sql("SELECT (SELECT COUNT(*) FROM ours), (SELECT COUNT(*) FROM client)"));
  std::printf("rows: ours %s, client %s; selects found %zu of %d; failed statements %d\n",
              count.ok() ? count.rows[0][0].text().c_str() : "?", count.ok() ? count.rows[0][1].text().c_str() : "?",
              found, kRows, failures);
  // The exit code reflects only statements run through our connection; client failures are only
  // printed.
  return failures == 0 ? 0 : 1;
}
