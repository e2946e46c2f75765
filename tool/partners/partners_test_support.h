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

using portal::testing::day;
using portal::testing::fieldsOf;
using portal::testing::Index;
using portal::testing::number;
using portal::testing::Row;
using portal::testing::text;

using PartnersTest = portal::testing::PortalTest;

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
