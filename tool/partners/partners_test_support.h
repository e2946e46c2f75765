// Fixtures for the partner exchange tests: an installation whose job runs in this process on the
// test clock (office tables written with our engine), and a scratch database of the private MariaDB
// server reached over ODBC under the driver name "SQL Server". For tests only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/mariadb_peer.h"
#include "tool/portal/portal_test_support.h"

namespace tool::partners::testing {

// The tables' values, field lists and writer.
using namespace portal::testing;

using PartnersTest = PortalTest;

// barcode.dbf as the service's print processing makes it.
inline std::vector<platform::dbf::FieldDef> barcodeFields() {
  return fieldsOf({{"CODE", "C10"},  {"R_KDNR", "N7"},  {"R_NAME1", "C30"}, {"R_NAME2", "C30"}, {"R_STR", "C30"},
                   {"R_PLZ", "C5"},  {"R_ORT", "C30"},  {"L_KDNR", "N7"},   {"L_NAME1", "C30"}, {"L_NAME2", "C30"},
                   {"L_STR", "C30"}, {"L_PLZ", "C5"},   {"L_ORT", "C30"},   {"DATE", "D8"},     {"AUNR", "N7"},
                   {"RENR", "N7"},   {"PERSON", "C20"}, {"NETTO", "N10,2"}, {"MWST", "N10,2"},  {"BRUTTO", "N10,2"},
                   {"INFO", "M10"},  {"TEXT", "M10"},   {"PROJEKT", "C10"}});
}

// Writes barcode.dbf with its CDX tag "code".
inline void barcodeTable(const std::string& path, const std::vector<Row>& rows) {
  portal::testing::writeTable(path, barcodeFields(), rows);
  platform::dbf::OpenOptions exclusive;
  exclusive.shared = false;
  platform::dbf::Table::open(path, exclusive)->createTag("code", "CODE");
}

// The office's devices (TS1000), device contracts (TV1000) and locations (KS1000) as the device
// export reads them.
inline std::vector<platform::dbf::FieldDef> exportedDeviceFields() {
  return fieldsOf({{"TS04", "N7"},
                   {"TS07", "N7"},
                   {"TS08", "N7"},
                   {"TS12", "C20"},
                   {"TS13", "C20"},
                   {"TS14", "C30"},
                   {"TS15", "C30"},
                   {"TS16", "N7"},
                   {"TS19", "N10"},
                   {"TS23", "N10"},
                   {"TS24", "D8"},
                   {"TS31", "C20"},
                   {"TS63", "D8"}});
}
inline std::vector<platform::dbf::FieldDef> contractFields() {
  return fieldsOf({{"TV04", "N7"}, {"TV05", "C20"}, {"TV13", "D8"}, {"TV14", "D8"}, {"TV15", "N10,2"}, {"TV17", "N1"}});
}
inline std::vector<platform::dbf::FieldDef> locationFields() {
  return fieldsOf({{"KS04", "N7"},
                   {"KS06", "C30"},
                   {"KS07", "C30"},
                   {"KS08", "C30"},
                   {"KS09", "C30"},
                   {"KS10", "C3"},
                   {"KS11", "C5"},
                   {"KS12", "C30"}});
}

// The partner database's tables as the partners made them; `options` follows each definition
// ("CHARACTER SET utf8mb4"; the server's default is latin1).
inline std::string withOptions(const std::string& definition, const std::string& options) {
  return definition + (options.empty() ? "" : " " + options);
}
// Technik and Standort, the devices' mirror.
inline std::string deviceTablesSql(const std::string& options = "") {
  return withOptions(
             "CREATE TABLE Technik (idnr BIGINT PRIMARY KEY, idre BIGINT, idli BIGINT, modell VARCHAR(40), nummer "
             "VARCHAR(40), standort VARCHAR(60), info VARCHAR(60), izahl BIGINT, idata DATE, kzahl BIGINT, kdate DATE, "
             "vertrag VARCHAR(40), von DATE, bis DATE, betrag DECIMAL(10,2), service INT)",
             options) +
         ";" +
         withOptions(
             "CREATE TABLE Standort (kdnr BIGINT PRIMARY KEY, name1 VARCHAR(40), name2 VARCHAR(40), name3 VARCHAR(40), "
             "anschrift VARCHAR(40), land VARCHAR(5), plz VARCHAR(10), ort VARCHAR(40))",
             options);
}
// Archiv, the archive index.
inline std::string archiveTableSql(const std::string& options = "") {
  return withOptions(
      "CREATE TABLE Archiv (Barcode BIGINT PRIMARY KEY, KdNrRe VARCHAR(10), KdNameRe VARCHAR(80), KdStrRe "
      "VARCHAR(40), KdOrtRe VARCHAR(40), KdPlzRe INT, KdNrSt VARCHAR(10), KdNameSt VARCHAR(80), KdStrSt "
      "VARCHAR(40), KdOrtSt VARCHAR(40), KdPlzSt INT, BelegNr VARCHAR(10), AuftrNr VARCHAR(10), MitarbeiterNr "
      "VARCHAR(3), MitarbeiterName VARCHAR(40), SerienNr TEXT, ArtName TEXT)",
      options);
}

// With a scratch database; skipped (failed in CI) without the server or its ODBC driver.
class DatabaseTest : public PartnersTest {
 protected:
  void SetUp() override {
    peer_ = tests::support::MariaDb::find();
    KORVAN_NEED_PEER(peer_.odbcMissing());
    database_ = std::make_unique<tests::support::ScratchDatabase>(peer_, "korvan_partners");
  }
  // "[<section>]" with the server's login and the scratch database.
  std::string serverSettings(const std::string& section, const std::string& password = "") const {
    return "[" + section + "]\r\nHOST=" + peer_.hostSetting() + "\r\nUSER=" + peer_.user +
           "\r\nCODE=" + (password.empty() ? peer_.password : password) + "\r\nDATA=" + database_->name() + "\r\n";
  }
  // SQL through the mariadb client (UTF-8), rows tab-separated.
  std::string client(const std::string& sql) const { return database_->client(sql); }

  tests::support::MariaDb peer_;
  std::unique_ptr<tests::support::ScratchDatabase> database_;
};

}  // namespace tool::partners::testing
