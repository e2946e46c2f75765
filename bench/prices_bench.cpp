// The daily price update (job 015) at a dealer's scale: three suppliers' lists of 50,000 lines each
// against an article table of 20,000 records with its indexes, served as the job expects them (the
// BUERORING list by a local HTTP server, the ALKA list by a local FTP server, the Spicers archive laid
// in the ZIP folder). The first run changes every linked article; the warm runs read the same lists
// again and change none. Each run is the real telmic program, timed as a whole process.
// Usage: prices_bench [<telmic program>] [<warm runs>]
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dbf/table.h"
#include "platform/process/process.h"
#include "tests/support/files.h"
#include "tests/support/ftp_peer.h"
#include "tests/support/peer.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::dbf::FieldDef;
using platform::dbf::Table;
using platform::dbf::Value;
using tests::support::writeFile;

// The lists hold 50,000 lines for 20,000 articles, so 30,000 lines of each list match no link.
constexpr int kArticles = 20000;
constexpr int kLines = 50000;
// Each creditor number is written both into its supplier's OS20 and into the LL07 of that
// supplier's links, so the two tables agree on it.
constexpr double kRing = 70001;
constexpr double kAlka = 70002;
constexpr double kSpicers = 70003;

using Row = std::vector<std::pair<std::string, Value>>;

// A table in DATEN with its index files in INDEX, filled in one exclusive run.
void makeTable(const std::string& dat1, const std::string& name, const std::vector<FieldDef>& fields,
               const std::vector<std::pair<std::string, std::string>>& indexes, const std::vector<Row>& rows) {
  // Tables go to DATEN and indexes to INDEX, with upper-case names.
  const std::string path = dat1 + "/DATEN/" + name + ".DBF";
  Table::create(path, fields);
  platform::dbf::OpenOptions options;
  // The table is opened exclusively for the fill, and the handle is closed before the job runs.
  options.shared = false;
  auto t = Table::open(path, options);
  // All records are appended before any index is built, so each index is made once from all rows.
  for (const Row& row : rows) t->appendRecord(row);
  for (const auto& [index, key] : indexes) t->createIndex(dat1 + "/INDEX/" + index + ".NTX", key);
  t->commit();
  t->close();
}

void makeOfficeTables(const std::string& dat1, int ftpPort) {
  const auto num = [](double n) { return Value::numeric(n); };
  const auto chr = [](std::string s) { return Value::character(std::move(s)); };
  const std::string ftpHost = "127.0.0.1:" + std::to_string(ftpPort);
  makeTable(dat1, "MD1000", {{"MD28", 'N', 5, 2}, {"MD29", 'N', 5, 2}}, {}, {{{"MD28", num(19)}, {"MD29", num(7)}}});
  // One row per supplier, told apart by OS05 and OS20. The B row's OS10 and OS09 match the user
  // and password given to the HTTP peer, and the A row's OS08 and OS09 match those of the FTP
  // peer.
  makeTable(dat1, "OS1000",
            {{"OS04", 'N', 2},
             {"OS05", 'C', 1},
             {"OS06", 'C', 40},
             {"OS08", 'C', 20},
             {"OS09", 'C', 20},
             {"OS10", 'C', 20},
             {"OS11", 'C', 36},
             {"OS12", 'D', 8},
             {"OS13", 'C', 20},
             {"OS14", 'C', 20},
             {"OS20", 'N', 8}},
            {},
            {{{"OS05", chr("B")}, {"OS10", chr("ring-user")}, {"OS09", chr("ring-pw")}, {"OS20", num(kRing)}},
             {{"OS04", num(0)},
              {"OS05", chr("A")},
              {"OS06", chr(ftpHost)},
              {"OS08", chr("dealer")},
              {"OS09", chr("Geheim-7")},
              {"OS10", chr("K100")},
              {"OS11", chr("bench-id")},
              {"OS20", num(kAlka)}},
             {{"OS05", chr("S")}, {"OS10", chr("123456")}, {"OS20", num(kSpicers)}}});
  std::vector<Row> articles;
  std::vector<Row> links;
  for (int i = 1; i <= kArticles; ++i) {
    articles.push_back({{"LA04", num(i)},
                        {"LA05", chr("Artikel " + std::to_string(i))},
                        {"LA20", num(1)},
                        {"LA21", chr("ST")},
                        {"LA22", num(1.5)},
                        {"LA23", num(1.65)},
                        {"LA26", num(1)},
                        {"LA33", num(3)},
                        {"LA34", num(3.57)}});
    // Every article is linked to one article of each supplier; the lists hold more than the links.
    char spicers[16];
    // A five-digit number with an S makes the six-character id of the fixed-width list: i = 42
    // gives "S00042".
    std::snprintf(spicers, sizeof spicers, "S%05d", i);
    const Row common = {{"LL04", num(i)}, {"LL09", num(0)}, {"LL11", num(2)}, {"LL14", num(1)}};
    // Three links per article, one for each supplier. Their LL06 numbers match the ids that
    // makeLists writes for the same i.
    for (const auto& [number, creditor] : {std::pair<std::string, double>{"R-" + std::to_string(i), kRing},
                                           {"A-" + std::to_string(i), kAlka},
                                           {spicers, kSpicers}}) {
      Row link = common;
      link.push_back({"LL06", chr(number)});
      link.push_back({"LL07", num(creditor)});
      links.push_back(std::move(link));
    }
  }
  // LA1000 is indexed on the article number LA04.
  makeTable(dat1, "LA1000",
            {{"LA04", 'N', 8},
             {"LA05", 'C', 30},
             {"LA20", 'N', 5},
             {"LA21", 'C', 4},
             {"LA22", 'N', 10, 2},
             {"LA23", 'N', 10, 2},
             {"LA26", 'N', 1},
             {"LA33", 'N', 10, 2},
             {"LA34", 'N', 12, 4}},
            {{"LA1004", "LA04"}}, articles);
  // LL1000 is indexed on LOWER(LL06).
  makeTable(
      dat1, "LL1000",
      {{"LL04", 'N', 8}, {"LL06", 'C', 20}, {"LL07", 'N', 8}, {"LL09", 'N', 10, 2}, {"LL11", 'N', 1}, {"LL14", 'N', 4}},
      {{"LL1002", "LOWER(LL06)"}}, links);
  // BC1000 and SP1000 are created empty, with their indexes.
  makeTable(dat1, "BC1000",
            {{"BC00", 'C', 20}, {"BC01", 'D', 8}, {"BC04", 'N', 8}, {"BC05", 'C', 20}, {"BC06", 'N', 3}},
            {{"BC1001", "STR(BC04,8)"}, {"BC1002", "BC05"}}, {});
  std::vector<FieldDef> sp = {{"SP00", 'C', 20}, {"SP01", 'D', 8}, {"SP03", 'N', 7}, {"SP04", 'N', 8}};
  for (const char* f : {"SP05", "SP06", "SP07", "SP08", "SP09", "SP10"}) sp.push_back({f, 'N', 10, 2});
  makeTable(dat1, "SP1000", sp, {{"SP1001", "STR(SP04,8)"}, {"SP1002", "STR(SP03,7)+STR(SP04,7)"}}, {});
  makeTable(dat1, "ZU1000", {{"ZU04", 'C', 1}, {"ZU05", 'N', 7}, {"ZU06", 'N', 6, 2}}, {{"ZU1001", "ZU04+STR(ZU05,7)"}},
            {{{"ZU04", chr("0")}, {"ZU05", num(0)}, {"ZU06", num(10)}}});

  std::vector<FieldDef> ring = {{"IM00", 'C', 15}, {"IM01", 'C', 30},    {"IM02", 'C', 30},    {"IM03", 'N', 8, 2},
                                {"IM04", 'C', 4},  {"IM05", 'N', 10, 2}, {"IM06", 'N', 10, 2}, {"IM07", 'C', 13}};
  for (const char* f : {"IM10", "IM12", "IM14"}) ring.push_back({f, 'N', 8});
  for (const char* f : {"IM11", "IM13", "IM15"}) ring.push_back({f, 'N', 10, 2});
  // The three IM tables are created empty and without indexes.
  Table::create(dat1 + "/DATEN/IM1240.DBF", ring);
  std::vector<FieldDef> alka = {{"IM00", 'C', 15}, {"IM01", 'C', 30},    {"IM02", 'C', 30},    {"IM03", 'N', 8},
                                {"IM04", 'C', 4},  {"IM05", 'C', 13},    {"IM06", 'N', 10, 2}, {"IM07", 'N', 10, 2},
                                {"IM08", 'C', 2},  {"IM09", 'C', 10},    {"IM10", 'C', 30},    {"IM11", 'N', 10, 2},
                                {"IM12", 'N', 8},  {"IM13", 'N', 10, 2}, {"IM14", 'N', 8},     {"IM15", 'N', 10, 2},
                                {"IM16", 'N', 8},  {"IM17", 'N', 10, 2}, {"IM18", 'N', 1}};
  Table::create(dat1 + "/DATEN/IM1160.DBF", alka);
  std::vector<FieldDef> spic = {{"IM00", 'C', 6},    {"IM01", 'C', 30},   {"IM02", 'C', 30}, {"IM03", 'C', 1},
                                {"IM04", 'N', 8, 2}, {"IM05", 'N', 8, 2}, {"IM06", 'C', 2},  {"IM07", 'C', 20},
                                {"IM08", 'C', 13},   {"IM09", 'C', 4},    {"IM10", 'N', 6},  {"IM11", 'N', 9, 2},
                                {"IM12", 'N', 6},    {"IM13", 'N', 9, 2}, {"IM14", 'N', 6},  {"IM15", 'N', 9, 2}};
  Table::create(dat1 + "/DATEN/IM1170.DBF", spic);
}

// The three lists agree on every price, whole cents, so that a warm run changes nothing: article i
// costs 2.00 + (i mod 5000) cents to buy and twice that to sell.
struct Lists {
  std::string ring, alka, spicers;
};

Lists makeLists() {
  Lists l;
  char line[300];
  for (int i = 1; i <= kLines; ++i) {
    // Prices repeat every 5000 ids. For i = 7: 207 cents, so 2.07 to buy and 4.14 to sell; i =
    // 5000 gives 2.00.
    const long cents = 200 + i % 5000;
    const double purchase = cents / 100.0;
    // A comma-separated line: id R-i, name, unit, purchase price, then twice that.
    std::snprintf(line, sizeof line, "R-%d,,x,Artikel %d,,x,1,ST,%.2f,%.2f,,,,,,,,,,,,\n", i, i, purchase,
                  2 * purchase);
    l.ring += line;
    // A block of key=value lines between markers, with id A-i and the two prices.
    std::snprintf(line, sizeof line, "<!\nID=A-%d\nNETPRICE=%.2f\nCATPRICE=%.2f\n!>\n", i, purchase, 2 * purchase);
    l.alka += line;
    // Spicers lines are 250 columns wide and padded with spaces: the id in columns 0–5, then at
    // column 76 two six-digit cent amounts. For i = 7 these read "000414000207", and each line
    // ends in CRLF.
    std::string fixed(250, ' ');
    std::snprintf(line, sizeof line, "S%05d", i);
    fixed.replace(0, 6, line);
    std::snprintf(line, sizeof line, "%06ld%06ld", 2 * cents, cents);  // list, then purchase
    fixed.replace(76, 12, line);
    l.spicers += fixed + "\r\n";
  }
  return l;
}

bool zipOne(const std::string& archive, const std::string& file, const std::string& entry) {
  // Packs one file into a deflated ZIP under the given entry name, using Python's zipfile module.
  return platform::process::run({"/usr/bin/python3", "-c",
                                 "import sys, zipfile\n"
                                 "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                 "    z.write(sys.argv[2], sys.argv[3])\n",
                                 archive, file, entry}) == 0;
}

struct Figure {
  double seconds = 0;
  long maxRssKb = 0;
  int exitCode = -1;
};

Figure runJob(const std::string& program, const std::string& root) {
  platform::process::StartOptions options;
  options.workingFolder = root;
  const auto start = std::chrono::steady_clock::now();
  Figure f;
  // The job is started with the argument "015" in the test root, and the whole process is timed.
  f.exitCode = platform::process::run({program, "015"}, options);
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct rusage usage {};
  // For RUSAGE_CHILDREN, ru_maxrss is the largest peak of any waited-for child so far. From the
  // second run on, the figure is therefore the highest peak up to that run, not that run's own
  // peak.
  getrusage(RUSAGE_CHILDREN, &usage);
  f.maxRssKb = usage.ru_maxrss;
  return f;
}

// Counts occurrences of text, not lines; matches do not overlap, and a missing file gives 0.
int countLines(const std::string& path, const std::string& text) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return 0;
  const std::string content = tests::support::readFile(path);
  int n = 0;
  for (size_t at = 0; (at = content.find(text, at)) != std::string::npos; at += text.size()) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef TELMIC_PROGRAM
  std::string source = TELMIC_PROGRAM;
#else
  std::string source;
#endif
  // A first argument replaces the program built in through TELMIC_PROGRAM.
  if (argc > 1) source = argv[1];
  const int warmRuns = argc > 2 ? std::atoi(argv[2]) : 3;
  if (source.empty() || warmRuns < 1) {
    std::fprintf(stderr, "usage: prices_bench <telmic program> [warm runs]\n");
    return 2;
  }
  // Unlike net_bench, this overwrites any KORVAN_SOURCE_DIR already set.
  setenv("KORVAN_SOURCE_DIR", KORVAN_SOURCE, 1);
  // Line buffering prints each figure as soon as it is known, even when output is piped.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known

  tests::support::TestFolder folder;
  const std::string root = folder.path();
  const std::string dat1 = root + "/DAT1";
  const std::string data = dat1 + "/EXTRA/korvan";
  for (const std::string& d : {data + "/sys", data + "/tmp", data + "/ZIP", dat1 + "/DATEN", dat1 + "/INDEX"}) {
    fs::create_directories(d);
  }
  const std::string program = data + "/sys/telmic";
  // The program is copied into the data folder's sys folder and started from there.
  fs::copy_file(source, program);
  setenv("KORVAN_LOCKDIR", (root + "/locks").c_str(), 1);

  // The HTTP peer gets the same user and password as the B row in OS1000. Both peers are checked
  // just below.
  tests::support::PeerProcess http = tests::support::startPythonPeer("price_server.py", root + "/http",
                                                                     {"--user", "ring-user", "--password", "ring-pw"});
  tests::support::FtpPeer ftp("dealer", "Geheim-7");
  if (http.port() == 0 || ftp.port() == 0) {
    std::fprintf(stderr, "a server did not come up:\n%s\n%s\n", http.log().c_str(), ftp.log().c_str());
    return 1;
  }
  ftp.clear({"pl"});

  const auto setupStart = std::chrono::steady_clock::now();
  makeOfficeTables(dat1, ftp.port());
  const Lists lists = makeLists();
  fs::create_directories(root + "/http/www/downloads/br");
  // The ring list is zipped into the HTTP server's downloads folder. The spicers ZIP stays in the
  // lists folder and is copied into the ZIP folder before each run.
  writeFile(root + "/lists/ascii-2.txt", lists.ring);
  writeFile(root + "/lists/txt-123456.txt", lists.spicers);
  if (!zipOne(root + "/http/www/downloads/br/ascii-2.zip", root + "/lists/ascii-2.txt", "ascii-2.txt") ||
      !zipOne(root + "/lists/SPICDATA.ZIP", root + "/lists/txt-123456.txt", "txt-123456.txt")) {
    std::fprintf(stderr, "the lists could not be packed\n");
    return 1;
  }
  std::printf("fixture: %d articles, %d links, 3 lists of %d lines (made in %.1f s)\n", kArticles, 3 * kArticles,
              kLines, std::chrono::duration<double>(std::chrono::steady_clock::now() - setupStart).count());

  // The clock file is named to each run through KORVAN_FAKE_CLOCK, so every run sees the same
  // moment.
  writeFile(root + "/clock", "2026-03-10 07:30:00 0\n");
  setenv("KORVAN_FAKE_CLOCK", (root + "/clock").c_str(), 1);
  // Each run gets the same inputs again: the ini file, the alka list on the FTP server and the
  // spicers ZIP. The log and debug files are removed, so the counts below belong to this run
  // alone.
  const auto run = [&](const char* name) {
    // Due again: yesterday's date, and the lists where the suppliers leave them.
    writeFile(data + "/korvan.ini",
              "[SYSTEM]\r\nDAT1=" + dat1 + "\r\n[PREISE]\r\nINFO=7\r\nDATE=20260309\r\nRINGHOST=" + "127.0.0.1:" +
                  std::to_string(http.port()) + "\r\nSPICHOST=127.0.0.1:" + std::to_string(http.port()) + "\r\n");
    writeFile((ftp.root() / "pl/plalkawws.txt").string(), lists.alka);
    fs::copy_file(root + "/lists/SPICDATA.ZIP", data + "/ZIP/SPICDATA.ZIP", fs::copy_options::overwrite_existing);
    fs::remove(data + "/korvan.log");
    fs::remove(data + "/korvan.deb");
    const Figure f = runJob(program, root);
    // The number of "ARTIKEL UPDATE" occurrences in the log is printed as the number of suppliers
    // with changes.
    const int updates = countLines(data + "/korvan.log", "ARTIKEL UPDATE");
    const int traced = countLines(data + "/korvan.deb", "->");
    std::printf("%-10s %8.2f s   exit %d   suppliers with changes %d   price changes traced %d   peak memory %.1f MB\n",
                name, f.seconds, f.exitCode, updates, traced, f.maxRssKb / 1024.0);
    // The lambda returns the run's seconds, which only the warm runs keep.
    return f.seconds;
  };
  // The first run is printed but left out of the warm statistics.
  run("first run");
  std::vector<double> warm;
  for (int i = 0; i < warmRuns; ++i) warm.push_back(run("warm run"));
  std::sort(warm.begin(), warm.end());
  // warmRuns is at least 1, so the vector is never empty. The median takes the upper middle: 3
  // runs give index 1, and 4 runs give index 2.
  std::printf("warm runs: min %.2f s  median %.2f s  max %.2f s\n", warm.front(), warm[warm.size() / 2], warm.back());
  return 0;
}
