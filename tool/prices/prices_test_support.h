// Fixtures for the price-list tests: the article tables and the suppliers' import tables
// (tool/office_tables_test_support.h), a real HTTP download server and two real FTP servers (the ALKA
// main and extra accounts) on 127.0.0.1. For tests only.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dbf/table.h"
#include "tests/support/clock.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/ftp_peer.h"
#include "tests/support/missing_peer.h"
#include "tests/support/peer.h"
#include "tests/support/project.h"
#include "tool/office_table.h"
#include "tool/office_tables_test_support.h"
#include "tool/run_settings.h"

namespace tool::prices::testing {

namespace fs = std::filesystem;
using platform::dbf::FieldDef;
using platform::dbf::Value;
using tests::support::readFile;
using tests::support::writeFile;
using tool::testing::chr;
using tool::testing::num;
using tool::testing::Row;

// Each creditor number goes into OS20 of its supplier record and, through link, into LL07, so
// every article link belongs to exactly one of the suppliers.
inline constexpr double kRing = 70001;  // creditor numbers
inline constexpr double kAlka = 70002;
inline constexpr double kSpicers = 70003;

// The servers and the test folder are shared by the whole suite, while the tables, the served
// files and the clock are rebuilt for every test.
class PricesTest : public tool::testing::OfficeTables {
 protected:
  // Both FTP peers accept these credentials, and both ALKAAKT supplier records carry them in OS08
  // and OS09.
  static constexpr const char* kUser = "dealer";
  static constexpr const char* kPassword = "Geheim-7";

  // When python modules are missing, this returns before starting any server and leaves the server
  // pointers null; SetUp passes missing_ to KORVAN_NEED_PEER before it dereferences them.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<tests::support::TestFolder>();
    missing_ = tests::support::missingPython("pyftpdlib, dbf");
    if (!missing_.empty()) return;
    // The HTTP peer serves files below dir_/http/www and accepts ring-user/ring-pw, the same pair
    // the RINGAKT supplier record holds in OS10 and OS09.
    http_.reset(new tests::support::PeerProcess(tests::support::startPythonPeer(
        "price_server.py", *dir_ / "http", {"--user", "ring-user", "--password", "ring-pw"})));
    for (auto& f : ftp_) f = std::make_unique<tests::support::FtpPeer>(kUser, kPassword);
  }
  // The peers are released before the folder they work in, which goes last.
  static void TearDownTestSuite() {
    http_.reset();
    for (auto& f : ftp_) f.reset();
    dir_.reset();
  }

  void SetUp() override {
    KORVAN_NEED_PEER(missing_);
    ASSERT_NE(http_->port(), 0) << http_->log();
    ASSERT_NE(ftp_[0]->port(), 0) << ftp_[0]->log();
    ASSERT_NE(ftp_[1]->port(), 0) << ftp_[1]->log();
    // Each test starts with an empty document root, so an archive made by one test cannot be
    // served in the next.
    fs::remove_all(www());
    fs::create_directories(www());
    // The request log is dropped so that httpRequests reports only this test's requests.
    fs::remove(*dir_ / "http" / "requests.log");
    for (auto& f : ftp_) f->clear({"pl"});
    OfficeTables::SetUp();
    // 10.03.2026 is the date the tests expect in SP01, BC01 and every other "today" field.
    setClock("2026-03-10 08:00:00");
    // RINGHOST and SPICHOST both point at the same HTTP peer, on the port it chose at start.
    inst.setIni("[SYSTEM]\r\nDAT1=" + inst.dat1() + "\r\n[PREISE]\r\nINFO=7\r\nRINGHOST=127.0.0.1:" +
                std::to_string(http_->port()) + "\r\nSPICHOST=127.0.0.1:" + std::to_string(http_->port()) + "\r\n");
    makeArticleTables();
    makeImportTables();
    job("015");
  }

  // The programs' clock from now on; fast so that the minute between two page reads passes at once.
  static void setClock(const std::string& time, double speed = 600) { tests::support::setProcessClock(time, speed); }

  // The HTTP peer's document root; a file at www()/downloads/br/ascii-2.zip answers GET
  // /downloads/br/ascii-2.zip.
  static fs::path www() { return *dir_ / "http" / "www"; }
  // Account 0 is the main FTP account and 1 the extra one, matching OS04 of the two ALKAAKT
  // records.
  static fs::path ftpRoot(int account) { return ftp_[account]->root(); }
  static std::string httpRequests() {
    const fs::path log = *dir_ / "http" / "requests.log";
    // An empty string means that no request has reached the server during this test.
    return fs::exists(log) ? readFile(log.string()) : std::string();
  }
  static std::string ftpHost(int account) { return ftp_[account]->host(); }

  // The supplier records (BUERORING, ALKA main and extra, Spicers) and an article master of three
  // articles: 1 "Ordner", 2 "Papier", 3 "Toner".
  void makeArticleTables() {
    // A single record holding 19 and 7, the same rates the tests pass to the readers as fullVat
    // and reducedVat.
    makeTable("MD1000", {{"MD28", 'N', 5, 2}, {"MD29", 'N', 5, 2}}, {}, {{{"MD28", num(19)}, {"MD29", num(7)}}});
    // Four supplier records in this order: 'B' (RINGAKT, record 1), two 'A' records with OS04 0
    // and 1 (main and extra FTP account), and 'S'. OS05 is the letter findSupplier looks for, and
    // OS12, the eighth field of a dump, takes the list date.
    makeTable("OS1000",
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
                {"OS06", chr(ftpHost(0))},
                {"OS08", chr(kUser)},
                {"OS09", chr(kPassword)},
                {"OS10", chr("K100")},
                {"OS11", chr("old-id")},
                {"OS20", num(kAlka)}},
               {{"OS04", num(1)},
                {"OS05", chr("A")},
                {"OS06", chr(ftpHost(1))},
                {"OS08", chr(kUser)},
                {"OS09", chr(kPassword)},
                {"OS10", chr("K200")},
                {"OS20", num(kAlka)}},
               {{"OS05", chr("S")}, {"OS10", chr("123456")}, {"OS20", num(kSpicers)}}});
    // The article master is indexed on the article number LA04 through LA1004.
    makeTable(
        "LA1000",
        {{"LA04", 'N', 8},
         {"LA05", 'C', 30},
         {"LA20", 'N', 5},
         {"LA21", 'C', 4},
         {"LA22", 'N', 10, 2},
         {"LA23", 'N', 10, 2},
         {"LA26", 'N', 1},
         {"LA33", 'N', 10, 2},
         {"LA34", 'N', 12, 4}},
        {{"LA1004", "LA04"}},
        {article(1, "Ordner breit blau", 1, 1.5, 1.65, 3.0), article(2, "Papier A4 weiss 500 Blatt", 1, 3.0, 3.3, 6.0),
         article(3, "Toner schwarz", 1, 40.0, 44.0, 80.0)});
    // It starts empty, and tests add links with link(). The index key lower-cases the supplier's
    // article number.
    makeTable("LL1000",
              {{"LL04", 'N', 8},
               {"LL06", 'C', 20},
               {"LL07", 'N', 8},
               {"LL09", 'N', 10, 2},
               {"LL11", 'N', 1},
               {"LL14", 'N', 4}},
              {{"LL1002", "LOWER(LL06)"}}, {});
    // Bar codes are indexed two ways: by the article number as an 8-wide string and by the code
    // itself.
    makeTable("BC1000", {{"BC00", 'C', 20}, {"BC01", 'D', 8}, {"BC04", 'N', 8}, {"BC05", 'C', 20}, {"BC06", 'N', 3}},
              {{"BC1001", "STR(BC04,8)"}, {"BC1002", "BC05"}}, {});
    // Tier prices: SP05 to SP10 are three limit/price pairs, as the dumps show, e.g.
    // 10.00|5.50|50.00|5.20 for two tiers.
    std::vector<FieldDef> sp = {{"SP00", 'C', 20}, {"SP01", 'D', 8}, {"SP03", 'N', 7}, {"SP04", 'N', 8}};
    for (const char* f : {"SP05", "SP06", "SP07", "SP08", "SP09", "SP10"}) sp.push_back({f, 'N', 10, 2});
    makeTable("SP1000", sp, {{"SP1001", "STR(SP04,8)"}, {"SP1002", "STR(SP03,7)+STR(SP04,7)"}}, {});
    // With ZU06 = 10 here, the tests expect LA23 to be LA22 plus 10 %; for example, a purchase
    // price of 1.80 gives 1.98 and 41.00 gives 45.10.
    makeTable("ZU1000", {{"ZU04", 'C', 1}, {"ZU05", 'N', 7}, {"ZU06", 'N', 6, 2}}, {{"ZU1001", "ZU04+STR(ZU05,7)"}},
              {{{"ZU04", chr("0")}, {"ZU05", num(0)}, {"ZU06", num(10)}}});
  }

  static Row article(double id, const std::string& name, double unitFactor, double purchase, double surcharged,
                     double list) {
    // LA34 is the list price with 19 % added; for example, 3.0 gives 3.57, and the test's 3.50
    // gives 4.1650.
    return {{"LA04", num(id)},   {"LA05", chr(name)},     {"LA20", num(unitFactor)},
            {"LA21", chr("ST")}, {"LA22", num(purchase)}, {"LA23", num(surcharged)},
            {"LA26", num(1)},    {"LA33", num(list)},     {"LA34", num(list * 1.19)}};
  }

  // A link of a supplier's article number to an article.
  void link(double id, const std::string& number, double creditor, double pack = 1, double tiers = 0) {
    // LL14 is the pack size and LL11 the tier setting; LL09 starts at 0.
    addRows("LL1000", {{{"LL04", num(id)},
                        {"LL06", chr(number)},
                        {"LL07", num(creditor)},
                        {"LL09", num(0)},
                        {"LL11", num(tiers)},
                        {"LL14", num(pack)}}});
  }

  // The import tables are created without indexes; after a run the tests find IM1241.NTX and
  // IM1242.NTX, made by the reader.
  void makeImportTables() {
    // IM10, IM12 and IM14 hold the tier limits (8 wide), and IM11, IM13 and IM15 hold the tier
    // prices (10.2).
    std::vector<FieldDef> ring = {{"IM00", 'C', 15}, {"IM01", 'C', 30},    {"IM02", 'C', 30},    {"IM03", 'N', 8, 2},
                                  {"IM04", 'C', 4},  {"IM05", 'N', 10, 2}, {"IM06", 'N', 10, 2}, {"IM07", 'C', 13}};
    for (const char* f : {"IM10", "IM12", "IM14"}) ring.push_back({f, 'N', 8});
    for (const char* f : {"IM11", "IM13", "IM15"}) ring.push_back({f, 'N', 10, 2});
    platform::dbf::Table::create(daten("IM1240"), ring);
    std::vector<FieldDef> alka = {{"IM00", 'C', 15}, {"IM01", 'C', 30},    {"IM02", 'C', 30},    {"IM03", 'N', 8},
                                  {"IM04", 'C', 4},  {"IM05", 'C', 13},    {"IM06", 'N', 10, 2}, {"IM07", 'N', 10, 2},
                                  {"IM08", 'C', 2},  {"IM09", 'C', 10},    {"IM10", 'C', 30},    {"IM11", 'N', 10, 2},
                                  {"IM12", 'N', 8},  {"IM13", 'N', 10, 2}, {"IM14", 'N', 8},     {"IM15", 'N', 10, 2},
                                  {"IM16", 'N', 8},  {"IM17", 'N', 10, 2}, {"IM18", 'N', 1}};
    platform::dbf::Table::create(daten("IM1160"), alka);
    std::vector<FieldDef> spic = {{"IM00", 'C', 6},    {"IM01", 'C', 30},   {"IM02", 'C', 30}, {"IM03", 'C', 1},
                                  {"IM04", 'N', 8, 2}, {"IM05", 'N', 8, 2}, {"IM06", 'C', 2},  {"IM07", 'C', 20},
                                  {"IM08", 'C', 13},   {"IM09", 'C', 4},    {"IM10", 'N', 6},  {"IM11", 'N', 9, 2},
                                  {"IM12", 'N', 6},    {"IM13", 'N', 9, 2}, {"IM14", 'N', 6},  {"IM15", 'N', 9, 2}};
    platform::dbf::Table::create(daten("IM1170"), spic);
  }

  // Opens the article tables as PREISLISTEN does, for the functions that rely on them.
  void openArticleTables() {
    const std::vector<std::pair<std::string, std::vector<std::string>>> tablesToOpen = {
        {"MD1000", {}},
        {"OS1000", {}},
        {"LA1000", {"LA1004"}},
        {"LL1000", {"LL1002"}},
        {"BC1000", {"BC1001", "BC1002"}},
        {"SP1000", {"SP1001", "SP1002"}}};
    for (const auto& [name, indexes] : tablesToOpen) {
      open_.push_back(std::make_unique<OfficeTable>(name, indexes, indexes.size() == 2 ? 2 : 1));
      // An ASSERT failure here returns only from this helper, so the calling test must not rely on
      // every table being open.
      ASSERT_TRUE(open_.back()->ok()) << name;
    }
  }
  // The tables are closed in reverse order of opening; the tests close them before they dump any
  // table.
  void closeArticleTables() {
    while (!open_.empty()) open_.pop_back();
  }

  // Fields of one record of a dump by their place (0-based).
  static std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> f;
    size_t start = 0;
    // Every '|' ends a field, so empty fields are kept: "a||b|" gives {"a", "", "b", ""}.
    for (size_t at; (at = line.find('|', start)) != std::string::npos; start = at + 1)
      f.push_back(line.substr(start, at - start));
    f.push_back(line.substr(start));
    return f;
  }

  // Tables opened for one test; the static members below live for the whole suite.
  std::vector<std::unique_ptr<OfficeTable>> open_;
  static inline std::unique_ptr<tests::support::TestFolder> dir_;
  static inline std::unique_ptr<tests::support::PeerProcess> http_;
  static inline std::unique_ptr<tests::support::FtpPeer> ftp_[2];
  // The names of the missing python modules; empty when all of them are there.
  static inline std::string missing_;
};

}  // namespace tool::prices::testing
