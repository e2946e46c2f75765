// Table engine throughput against SQLite doing the same work, and against the raw read speed of the
// table file. Both get the same page cache and the same durability (a sync at commit, no journal). Usage: dbf_bench
// [work folder] [record counts...] (defaults: a temporary folder, 100000 and 1000000). Prints records per second for
// each operation and, beside it, the engine's system calls per record (counted by the file module), so that a
// regression shows in the output. With --ntx-append first (dbf_bench --ntx-append folder count [files]) it times
// only the append with that many NTX files (default 8), without SQLite, for a profiler (perf, callgrind) to look at;
// --append-vs-sqlite (same arguments) times that append and SQLite's beside it, so that on a busy machine the
// ratio can be taken many times in the time of one whole run.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dbf/error.h"
#include "platform/dbf/julian.h"
#include "platform/dbf/table.h"
#include "platform/file/fault.h"

namespace fs = std::filesystem;
using platform::dbf::FieldDef;
using platform::dbf::OpenOptions;
using platform::dbf::Table;
using platform::dbf::Value;

namespace {

// One generated record. julian is a day number: the engine stores it through Value::date, and the
// SQLite side writes it as DTOS text.
struct Row {
  int64_t id;
  std::string name;
  std::string city;
  double amount;
  int32_t julian;
};

// The same orderings in both engines: xBase key expression and SQLite index columns.
struct IndexDef {
  const char* xbase;
  const char* sqlite;
};
// Entry i is both the engine's index or tag i and SQLite's index i. Callers take the first 1 to 8
// entries, which is why main clamps the NTX file count to 1..8.
const IndexDef kIndexes[] = {
    {"STR(ID,10)", "id"},
    {"UPPER(NAME)", "upper(name)"},
    {"CITY", "city"},
    {"DTOS(DATE)", "date"},
    {"STR(AMOUNT,12,2)", "amount"},
    {"CITY+UPPER(NAME)", "city, upper(name)"},
    {"DTOS(DATE)+STR(ID,10)", "date, id"},
    {"LEFT(NAME,10)+CITY", "substr(name,1,10), city"},
};

std::vector<Row> makeRows(size_t n) {
  // A fixed seed makes every run build the same rows, so figures from separate runs compare like
  // with like.
  std::mt19937_64 rng(20261214);
  std::vector<Row> rows(n);
  // IDs are 1..n shuffled, so each id is unique and every key from 1 to n exists. The seek checks
  // rely on that.
  std::vector<int64_t> ids(n);
  for (size_t i = 0; i < n; ++i) ids[i] = static_cast<int64_t>(i) + 1;
  std::shuffle(ids.begin(), ids.end(), rng);
  const int32_t first = platform::dbf::julianFromYmd(2000, 1, 1);
  static const char* kCities[] = {"Hamburg", "Berlin",    "Muenchen",  "Koeln",   "Frankfurt", "Stuttgart", "Dortmund",
                                  "Essen",   "Leipzig",   "Bremen",    "Dresden", "Hannover",  "Nuernberg", "Duisburg",
                                  "Bochum",  "Wuppertal", "Bielefeld", "Bonn",    "Muenster",  "Mannheim"};
  for (size_t i = 0; i < n; ++i) {
    Row& r = rows[i];
    r.id = ids[i];
    r.name.clear();
    // Names are 8 to 27 letters, the first in upper case. For example, rng() % 20 == 5 gives a
    // 13-letter name.
    const size_t len = 8 + rng() % 20;
    for (size_t k = 0; k < len; ++k) r.name += static_cast<char>((k == 0 ? 'A' : 'a') + rng() % 26);
    r.city = kCities[rng() % (sizeof kCities / sizeof kCities[0])];
    // Amounts run from 0.00 to 999999.99 in whole cents, which fits the N12.2 field.
    r.amount = static_cast<double>(rng() % 100000000) / 100.0;
    // Dates fall within the 9800 days starting at first.
    r.julian = first + static_cast<int32_t>(rng() % 9800);
  }
  return rows;
}

std::string dtos(int32_t julian) { return platform::dbf::dtosFromJulian(julian); }

// Right-justified in ten places to match the STR(ID,10) key: 42 gives eight spaces and then "42".
std::string str10(int64_t id) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%10lld", static_cast<long long>(id));
  return buf;
}

// The file module's system calls made during the last timed piece of work.
uint64_t lastCalls = 0;

// Times work on the steady clock and leaves the file module's call count for that work in
// lastCalls, which line() reads. Any timed work, SQLite's included, overwrites it.
double seconds(const std::function<void()>& work) {
  const uint64_t calls = platform::file::totalCallCount();
  const auto start = std::chrono::steady_clock::now();
  work();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  lastCalls = platform::file::totalCallCount() - calls;
  return s;
}

// Call right after the engine's figure was taken (the SQLite one may come before).
void line(const std::string& what, size_t records, double engineSeconds, double sqliteSeconds) {
  // Example: 100000 records in 0.5 s give 200000 rec/s, and 300000 calls in lastCalls give 3.000
  // calls/rec.
  const double engine = static_cast<double>(records) / engineSeconds;
  const double calls = static_cast<double>(lastCalls) / static_cast<double>(records);
  // A zero SQLite time drops the comparison columns, as for the shared append and the raw read.
  if (sqliteSeconds > 0) {
    const double sqlite = static_cast<double>(records) / sqliteSeconds;
    std::printf("%-52s %9zu  engine %10.0f rec/s %7.3f calls/rec   sqlite %10.0f rec/s   engine/sqlite %5.2f\n",
                what.c_str(), records, engine, calls, sqlite, engine / sqlite);
  } else {
    std::printf("%-52s %9zu  engine %10.0f rec/s %7.3f calls/rec\n", what.c_str(), records, engine, calls);
  }
  // Flushing after each line makes progress show at once even when stdout is piped.
  std::fflush(stdout);
}

// ---- table engine ----

enum class Kind { kNone, kNtx, kCdx };

// The field order matches the putField positions 0 to 4 in engineAppend and the column order of
// SQLite's table t.
const std::vector<FieldDef> kFields = {
    {"ID", 'N', 10, 0, 0},     {"NAME", 'C', 30, 0, 0}, {"CITY", 'C', 20, 0, 0},
    {"AMOUNT", 'N', 12, 2, 0}, {"DATE", 'D', 8, 0, 0},
};

// Example: kCdx with 8 indexes gives dir/t_cdx8.dbf. The no-index table is passed as kNtx and
// gives t_ntx0.dbf.
std::string tablePath(const fs::path& dir, Kind kind, int indexes) {
  const char* k = kind == Kind::kNtx ? "ntx" : kind == Kind::kCdx ? "cdx" : "none";
  return (dir / ("t_" + std::string(k) + std::to_string(indexes) + ".dbf")).string();
}

std::vector<std::string> ntxPaths(const std::string& table, int indexes) {
  std::vector<std::string> out;
  // Cuts the last four characters (".dbf"): dir/t_ntx8.dbf gives dir/t_ntx8_0.ntx through
  // dir/t_ntx8_7.ntx.
  for (int i = 0; i < indexes; ++i) out.push_back(table.substr(0, table.size() - 4) + "_" + std::to_string(i) + ".ntx");
  return out;
}

OpenOptions exclusive() {
  OpenOptions o;
  o.shared = false;
  return o;
}

// NTX files are attached one by one; for CDX nothing is added here. With any index, order 1 is set
// before returning.
std::unique_ptr<Table> openWithIndexes(const std::string& path, Kind kind, int indexes, const OpenOptions& o) {
  auto t = Table::open(path, o);
  if (kind == Kind::kNtx) {
    for (const std::string& p : ntxPaths(path, indexes)) t->addIndex(p);
  }
  if (indexes > 0) t->setOrder(1);
  return t;
}

double engineAppend(const std::string& path, Kind kind, int indexes, const std::vector<Row>& rows,
                    bool shared = false) {
  // Creates the table anew and builds the empty indexes or tags before the clock starts, so the
  // timed loop pays for keeping every ordering current on each record.
  Table::create(path, kFields);
  OpenOptions o;
  o.shared = shared;
  auto t = Table::open(path, o);
  const std::vector<std::string> ntx = ntxPaths(path, indexes);
  for (int i = 0; i < indexes; ++i) {
    if (kind == Kind::kNtx)
      t->createIndex(ntx[static_cast<size_t>(i)], kIndexes[i].xbase);
    else
      t->createTag(std::string("I").append(std::to_string(i)), kIndexes[i].xbase);
  }
  return seconds([&] {
    for (const Row& r : rows) {
      t->appendBlank();
      t->putField(size_t{0}, Value::numeric(static_cast<double>(r.id), 10, 0));
      t->putField(size_t{1}, Value::character(r.name));
      t->putField(size_t{2}, Value::character(r.city));
      t->putField(size_t{3}, Value::numeric(r.amount, 12, 2));
      t->putField(size_t{4}, Value::date(r.julian));
      // In shared mode each record is unlocked once its fields are written, so the run pays one
      // lock per record, as its label says.
      if (shared) t->unlock();
    }
    // Commit and close are inside the timed work, so the sync at commit counts, as SQLite's COMMIT
    // does.
    t->commit();
    t->close();
  });
}

double engineSeek(const std::string& path, Kind kind, const std::vector<int64_t>& keys) {
  auto t = openWithIndexes(path, kind, 8, OpenOptions());
  t->setOrder(1);
  size_t found = 0;
  const double s = seconds([&] {
    for (int64_t id : keys) {
      // A hit counts only when the record reached has the sought ID, so a seek that stops on a
      // neighbour makes the run throw below.
      if (t->seek(str10(id)) && static_cast<int64_t>(t->getNumber("ID")) == id) ++found;
    }
  });
  if (found != keys.size())
    throw std::runtime_error("seek found " + std::to_string(found) + " of " + std::to_string(keys.size()));
  return s;
}

double engineSkip(const std::string& path, Kind kind, size_t expected, const OpenOptions& o = OpenOptions()) {
  auto t = openWithIndexes(path, kind, 8, o);
  t->setOrder(1);
  size_t n = 0;
  const double s = seconds([&] {
    // n is checked after timing, so a walk that ends early or visits records twice throws.
    for (t->goTop(); !t->eof(); t->skip()) ++n;
  });
  if (n != expected) throw std::runtime_error("index walk saw " + std::to_string(n));
  return s;
}

double engineScan(const std::string& path, size_t expected, const OpenOptions& o = OpenOptions()) {
  auto t = Table::open(path, o);
  size_t n = 0;
  double sum = 0;
  const double s = seconds([&] {
    for (t->goTop(); !t->eof(); t->skip()) {
      for (size_t i = 0; i < t->fieldCount(); ++i) {
        const Value v = t->getField(i);
        // Summing every field makes each value actually be produced. The sum <= 0 check afterwards
        // confirms that fields were read.
        sum += v.number + static_cast<double>(v.text.size()) + v.julian;
      }
      ++n;
    }
  });
  if (n != expected || sum <= 0) throw std::runtime_error("scan saw " + std::to_string(n));
  return s;
}

double engineReindex(const std::string& path, Kind kind) {
  auto t = openWithIndexes(path, kind, 8, exclusive());
  return seconds([&] { t->reindex(); });
}

// The floor for the scans: plain 1 MiB reads of the table file, touching one byte in 64. It is
// reported per record like the other lines.
double rawRead(const std::string& path) {
  return seconds([&] {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    std::vector<char> buf(1 << 20);
    uint64_t sum = 0;
    for (;;) {
      const ssize_t got = ::read(fd, buf.data(), buf.size());
      // Both end of file (0) and a read error (negative) end the loop. An all-zero sample throws.
      if (got <= 0) break;
      for (ssize_t i = 0; i < got; i += 64) sum += static_cast<unsigned char>(buf[static_cast<size_t>(i)]);
    }
    ::close(fd);
    if (sum == 0) throw std::runtime_error("empty file");
  });
}

// ---- SQLite ----

// The engine's page cache limit: 2 MiB per ordering in shared use, four times that when opened
// exclusively (index_file.h); SQLite gets the same, and at least its own default of 2 MiB.
constexpr size_t kMiB = 1024 * 1024;
// Examples: 8 orderings give 16 MiB shared and 64 MiB exclusive, 1 ordering exclusive gives 8 MiB,
// and no ordering still gets 2 MiB.
size_t engineCache(int orderings, bool exclusive) {
  return std::max<size_t>(2 * kMiB, static_cast<size_t>(orderings) * (exclusive ? 8 : 2) * kMiB);
}

class Sqlite {
 public:
  // Removes any old database first, so every instance starts from an empty table t.
  explicit Sqlite(const std::string& path) {
    fs::remove(path);
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("sqlite open " + path);
    // Durability as the engine's: no journal (the engine writes in place), and the data synced at
    // commit (Table::commit syncs the table and its indexes).
    exec("PRAGMA journal_mode=OFF");
    exec("PRAGMA synchronous=FULL");
    exec("CREATE TABLE t(id INTEGER, name TEXT, city TEXT, amount REAL, date TEXT)");
  }
  ~Sqlite() { sqlite3_close(db_); }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  // Throws with SQLite's message and the statement. err stays null when no message came back,
  // hence the "?".
  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      const std::string message = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error("sqlite: " + message + " in " + sql);
    }
  }
  // The page cache limit, in bytes.
  void cache(size_t bytes) { exec("PRAGMA cache_size=-" + std::to_string(bytes / 1024)); }
  // Throws on a compile error. The caller owns the statement and wraps it in Statement to finalize
  // it.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    return st;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Owns one prepared statement and finalizes it when the scope ends, including when a check throws.
struct Statement {
  sqlite3_stmt* st;
  ~Statement() { sqlite3_finalize(st); }
};

double sqliteAppend(Sqlite& db, int indexes, const std::vector<Row>& rows) {
  // Sized as for an exclusive engine append, since engineAppend opens unshared by default. With 8
  // indexes cache() sends cache_size=-65536, which SQLite reads as KiB.
  db.cache(engineCache(indexes, true));
  // The indexes exist before the timed inserts, so each insert maintains them, like the engine's
  // append.
  for (int i = 0; i < indexes; ++i) db.exec("CREATE INDEX i" + std::to_string(i) + " ON t(" + kIndexes[i].sqlite + ")");
  Statement ins{db.prepare("INSERT INTO t VALUES(?,?,?,?,?)")};
  return seconds([&] {
    // One transaction around all the inserts gives a single sync at commit, matching the engine's
    // one commit.
    db.exec("BEGIN");
    for (const Row& r : rows) {
      const std::string date = dtos(r.julian);
      sqlite3_bind_int64(ins.st, 1, r.id);
      // Name and city can be bound as static because rows outlive the step. The date string is a
      // loop local, so it is copied with SQLITE_TRANSIENT.
      sqlite3_bind_text(ins.st, 2, r.name.data(), static_cast<int>(r.name.size()), SQLITE_STATIC);
      sqlite3_bind_text(ins.st, 3, r.city.data(), static_cast<int>(r.city.size()), SQLITE_STATIC);
      sqlite3_bind_double(ins.st, 4, r.amount);
      sqlite3_bind_text(ins.st, 5, date.data(), 8, SQLITE_TRANSIENT);
      if (sqlite3_step(ins.st) != SQLITE_DONE) throw std::runtime_error("sqlite insert");
      // Reset lets the same statement be bound and stepped again for the next row.
      sqlite3_reset(ins.st);
    }
    db.exec("COMMIT");
  });
}

double sqliteSeek(Sqlite& db, const std::vector<int64_t>& keys) {
  // Fetches the whole row so that a hit costs what the engine's seek does, landing on the record.
  // Index i0 covers id.
  Statement q{db.prepare("SELECT id, name, city, amount, date FROM t WHERE id = ?")};
  size_t found = 0;
  const double s = seconds([&] {
    for (int64_t id : keys) {
      sqlite3_bind_int64(q.st, 1, id);
      if (sqlite3_step(q.st) == SQLITE_ROW && sqlite3_column_int64(q.st, 0) == id) ++found;
      sqlite3_reset(q.st);
    }
  });
  if (found != keys.size()) throw std::runtime_error("sqlite seek");
  return s;
}

double sqliteWalk(Sqlite& db, size_t expected) {
  // Every step lands on the whole row, as a skip in the engine does.
  Statement q{db.prepare("SELECT id, name, city, amount, date FROM t ORDER BY id")};
  size_t n = 0;
  const double s = seconds([&] {
    while (sqlite3_step(q.st) == SQLITE_ROW) n += sqlite3_column_bytes(q.st, 1) > 0 ? 1 : 0;
  });
  // n counts rows whose name has bytes. Every generated name has at least 8, so n should equal the
  // row count.
  if (n != expected) throw std::runtime_error("sqlite walk");
  return s;
}

double sqliteScan(Sqlite& db, size_t expected) {
  Statement q{db.prepare("SELECT id, name, city, amount, date FROM t")};
  size_t n = 0;
  double sum = 0;
  const double s = seconds([&] {
    while (sqlite3_step(q.st) == SQLITE_ROW) {
      sum += static_cast<double>(sqlite3_column_int64(q.st, 0));
      // Asking for sizes and first characters makes SQLite produce each column's value, as
      // engineScan does with getField.
      sum += sqlite3_column_bytes(q.st, 1) + static_cast<double>(sqlite3_column_text(q.st, 1)[0]);
      sum += sqlite3_column_bytes(q.st, 2) + static_cast<double>(sqlite3_column_text(q.st, 2)[0]);
      sum += sqlite3_column_double(q.st, 3);
      sum += sqlite3_column_bytes(q.st, 4) + static_cast<double>(sqlite3_column_text(q.st, 4)[0]);
      ++n;
    }
  });
  if (n != expected || sum <= 0) throw std::runtime_error("sqlite scan");
  return s;
}

void run(const fs::path& dir, size_t n) {
  std::printf("\n== %zu records (ID N10, NAME C30, CITY C20, AMOUNT N12.2, DATE D8) ==\n", n);
  std::printf(
      "SQLite: journal_mode OFF, synchronous FULL (both sync at commit), page cache as the engine's "
      "(2 MiB per index shared, 8 MiB exclusive)\n");
  const std::vector<Row> rows = makeRows(n);
  std::vector<int64_t> keys;
  std::mt19937_64 rng(7);
  // At most 200000 lookups, drawn with replacement from 1..n. Repeats can occur, and every key
  // exists.
  const size_t lookups = n < 200000 ? n : 200000;
  for (size_t i = 0; i < lookups; ++i) keys.push_back(static_cast<int64_t>(rng() % n) + 1);

  // Only the 8-index database is kept for the seek, walk, scan and reindex figures. The 0- and
  // 1-index ones are dropped at the end of their loop pass.
  std::unique_ptr<Sqlite> db8;
  for (int indexes : {0, 1, 8}) {
    auto db = std::make_unique<Sqlite>((dir / std::string("s").append(std::to_string(indexes)).append(".db")).string());
    const double s = sqliteAppend(*db, indexes, rows);
    if (indexes == 8) db8 = std::move(db);
    for (Kind kind : {Kind::kNtx, Kind::kCdx}) {
      // With no index, NTX and CDX would be the same table, so only one line appears.
      if (indexes == 0 && kind == Kind::kCdx) continue;
      const double e = engineAppend(tablePath(dir, kind, indexes), kind, indexes, rows);
      // Example: 8 with kCdx gives "append, 8 CDX tags kept"; 1 with kNtx gives "append, 1 NTX
      // file kept".
      const std::string what = indexes == 0 ? "append, no index"
                                            : "append, " + std::to_string(indexes) +
                                                  (kind == Kind::kNtx ? " NTX file" : " CDX tag") +
                                                  (indexes == 1 ? "" : "s") + " kept";
      line(what, n, e, s);
    }
  }
  line("append, 1 NTX file kept, shared, each record locked", n,
       engineAppend((dir / "shared.dbf").string(), Kind::kNtx, 1, rows, true), 0);
  const std::string ntx = tablePath(dir, Kind::kNtx, 8);
  const std::string cdx = tablePath(dir, Kind::kCdx, 8);
  // The cache is set before each SQLite figure to match the engine run it is paired with. Default
  // options get the shared size (16 MiB for 8 orderings), and exclusive() gets the exclusive size
  // (64 MiB).
  db8->cache(engineCache(8, false));
  // The SQLite time is stored first, so the engine call runs last and lastCalls holds the engine's
  // count when line() reads it.
  const double sqliteSeekS = sqliteSeek(*db8, keys);
  line("random seek, NTX STR(ID,10)", keys.size(), engineSeek(ntx, Kind::kNtx, keys), sqliteSeekS);
  line("random seek, CDX tag STR(ID,10)", keys.size(), engineSeek(cdx, Kind::kCdx, keys), sqliteSeekS);
  const double sqliteWalkS = sqliteWalk(*db8, n);
  line("skip through whole NTX order", n, engineSkip(ntx, Kind::kNtx, n), sqliteWalkS);
  line("skip through whole CDX order", n, engineSkip(cdx, Kind::kCdx, n), sqliteWalkS);
  db8->cache(engineCache(8, true));
  line("skip through whole NTX order, exclusive", n, engineSkip(ntx, Kind::kNtx, n, exclusive()), sqliteWalk(*db8, n));
  db8->cache(engineCache(8, false));
  const double sqliteScanS = sqliteScan(*db8, n);
  line("full scan, every field", n, engineScan(ntx, n), sqliteScanS);
  db8->cache(engineCache(8, true));
  line("full scan, every field, exclusive", n, engineScan(ntx, n, exclusive()), sqliteScan(*db8, n));
  // n is used as the record count, so this rate sits directly beside the scans.
  line("raw read of the table file", n, rawRead(ntx), 0);
  // Timed once, with the exclusive cache set above, and shown beside both reindex lines.
  const double sqliteReindex = seconds([&] { db8->exec("REINDEX"); });
  line("reindex, 8 NTX files", n, engineReindex(ntx, Kind::kNtx), sqliteReindex);
  line("reindex, 8 CDX tags", n, engineReindex(cdx, Kind::kCdx), sqliteReindex);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // The append-only modes take exactly a folder, a count and an optional file count. Any other
  // arguments are read as the full run's folder and record counts.
  if ((argc == 4 || argc == 5) && (mode == "--ntx-append" || mode == "--append-vs-sqlite")) {
    const fs::path dir = argv[2];
    fs::create_directories(dir);
    const size_t n = std::strtoul(argv[3], nullptr, 10);
    // Clamped to 1..8 because kIndexes has 8 entries. A non-numeric argument parses as 0 and
    // becomes 1.
    const int files = argc == 5 ? std::clamp(std::atoi(argv[4]), 1, 8) : 8;
    const std::vector<Row> rows = makeRows(n);
    double sqlite = 0;
    if (mode == "--append-vs-sqlite") {
      Sqlite db((dir / "s.db").string());
      sqlite = sqliteAppend(db, files, rows);
    }
    line("append, " + std::to_string(files) + " NTX files kept", n,
         engineAppend(tablePath(dir, Kind::kNtx, files), Kind::kNtx, files, rows), sqlite);
    // Removes the files made in the folder but leaves the folder itself.
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
    return 0;
  }
  fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("dbf_bench." + std::to_string(getpid()));
  // Only a folder this program named itself is removed at the end. A folder given on the command
  // line stays, emptied after each size.
  const bool own = argc <= 1;
  std::vector<size_t> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {100000, 1000000};
  fs::create_directories(dir);
  int rc = 0;
  try {
    for (size_t n : sizes) {
      run(dir, n);
      // Emptying the folder between sizes keeps one size's files from lingering into the next.
      for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dbf_bench: %s\n", e.what());
    rc = 1;
  }
  if (own) fs::remove_all(dir);
  return rc;
}
