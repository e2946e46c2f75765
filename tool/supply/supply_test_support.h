// Fixtures for the supply jobs' tests: a temporary installation with the office tables the jobs use
// (made with our engine, their index files in <DAT1>/INDEX), a real pyftpdlib server on 127.0.0.1
// that every supplier record logs in to, and python3-dbf reading the tables back. For tests only.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/dbf/table.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/missing_peer.h"
#include "tests/support/peer.h"
#include "tests/support/project.h"
#include "tool/run_settings.h"
#include "tool/table_setup.h"
#include "tool/tables.h"
#include "tool/tool_main.h"
#include "tool/tool_test_env.h"

namespace tool::supply::testing {

namespace fs = std::filesystem;
using platform::dbf::Value;
using tests::support::readFile;
using tests::support::writeFile;

using Row = std::vector<std::pair<std::string, Value>>;

inline Value num(double n) { return Value::numeric(n); }
inline Value chr(std::string s) { return Value::character(std::move(s)); }

// A test installation with the office tables' folders <DAT1>/DATEN and INDEX and <PATH>/ZIP; the
// tables come from the tests, made with the engine.
class OfficeTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"DATEN", "INDEX"}) fs::create_directories(inst.dat1() + "/" + f);
    fs::create_directories(inst.data() + "/ZIP");
  }
  void TearDown() override { workAreas().closeAll(); }

  // The run settings of a job code, as the tool's MAIN reads them.
  void job(const std::string& code) {
    workAreas().closeAll();
    tool::setRuntimeConventions();
    tool::loadRunSettings(code, "", inst.program());
    tool::setTableFolders();
  }

  std::string daten(const std::string& table) const { return inst.dat1() + "/DATEN/" + table + ".DBF"; }
  std::string tmp(const std::string& name) const { return inst.data() + "/tmp/" + name; }
  std::string zip(const std::string& name) const { return inst.data() + "/ZIP/" + name; }

  // A table in DATEN with its index files (name, key expression) in INDEX, and its records.
  void makeTable(const std::string& name, const std::vector<platform::dbf::FieldDef>& fields,
                 const std::vector<std::pair<std::string, std::string>>& indexes, const std::vector<Row>& rows) {
    platform::dbf::Table::create(daten(name), fields);
    auto t = platform::dbf::Table::open(daten(name), {});
    std::vector<std::string> names;
    for (const auto& [index, key] : indexes) {
      t->createIndex(inst.dat1() + "/INDEX/" + index + ".NTX", key);
      names.push_back(index);
    }
    t->close();
    addRows(name, names, rows);
  }

  // Adds records to a table, keeping its indexes.
  void addRows(const std::string& name, const std::vector<std::string>& indexes, const std::vector<Row>& rows) {
    auto t = platform::dbf::Table::open(daten(name), {});
    std::vector<std::string> files;
    for (const std::string& i : indexes) files.push_back(inst.dat1() + "/INDEX/" + i + ".NTX");
    t->setIndexes(files);
    for (const Row& row : rows) {
      t->appendBlank();
      for (const auto& [field, value] : row) t->putField(field, value);
      t->commit();
      t->unlock();
    }
    t->close();
  }

  // Changes one field of a record (record number) with the engine.
  void change(const std::string& table, uint32_t recno, const std::string& field, const Value& value) {
    auto t = platform::dbf::Table::open(daten(table), {});
    t->gotoRecord(recno);
    ASSERT_TRUE(t->rlock());
    t->putField(field, value);
    t->commit();
    t->close();
  }

  // The table's live records as python3-dbf reads them, fields joined by '|'.
  std::vector<std::string> dump(const std::string& table) const {
    const std::string out = tests::support::outputOf(
        {"/usr/bin/python3", "-W", "ignore", tests::support::sourceFile("service/testdata/dbf_dump.py"), daten(table)});
    std::vector<std::string> lines = tests::support::splitLines(out);
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }

  void addOrder(long number, int state) {
    addRows("OB1000", {"OB1001", "OB1002"}, {{{"OB04", num(number)}, {"OB05", num(state)}}});
  }

  // OB05 of each order, by python3-dbf.
  std::map<long, int> states() const {
    std::map<long, int> s;
    for (const std::string& line : dump("OB1000")) {
      const size_t bar = line.find('|');
      s[std::stol(line.substr(0, bar))] = std::stoi(line.substr(bar + 1));
    }
    return s;
  }

  tool::testing::Installation inst;
};

// The supply jobs against a real pyftpdlib server that every supplier record logs in to.
class SupplyTest : public OfficeTablesTest {
 protected:
  static constexpr const char* kUser = "dealer";
  static constexpr const char* kPassword = "Geheim-7";

  static void SetUpTestSuite() {
    dir_ = new tests::support::TestFolder;
    if (tests::support::runCommand({"/usr/bin/python3", "-c", "import pyftpdlib, dbf"}, dir_->path()).exitCode != 0) {
      missing_ = "/usr/bin/python3 with pyftpdlib and dbf (python3-pyftpdlib, python3-dbf)";
      return;
    }
    server_ = new tests::support::PeerProcess(
        {"/usr/bin/python3", tests::support::peerScript("ftp_server.py"), "--dir", (*dir_ / "server").string(),
         "--user", kUser, "--password", kPassword, "--extra-name", "ordrsp\\..\\..\\sys\\x.xml"},
        *dir_ / "server");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    if (!missing_.empty()) KORVAN_MISSING_PEER(missing_);
    ASSERT_NE(server_->port(), 0) << server_->log();
    // Every test starts with an empty server.
    fs::remove_all(root());
    for (const char* f : {"to_sharp", "fr_sharp", "ring", "hostile"}) fs::create_directories(root() / f);
    OfficeTablesTest::SetUp();
    makeOfficeTables();
    job("013");
  }

  static fs::path root() { return *dir_ / "server" / "root"; }
  static std::string host() { return "127.0.0.1:" + std::to_string(server_->port()); }

  // The supplier records and empty order tables; orders come from the tests.
  void makeOfficeTables() {
    const std::string h = host();
    makeTable(
        "OS1000", {{"OS05", 'C', 1}, {"OS06", 'C', 40}, {"OS08", 'C', 20}, {"OS09", 'C', 20}, {"OS10", 'C', 20}}, {},
        {{{"OS05", chr("A")}, {"OS06", chr(h)}, {"OS08", chr(kUser)}, {"OS09", chr(kPassword)}, {"OS10", chr("4711")}},
         {{"OS05", chr("S")}, {"OS06", chr(h)}, {"OS08", chr(kUser)}, {"OS09", chr(kPassword)}, {"OS10", chr("0815")}},
         {{"OS05", chr("B")}, {"OS06", chr(h)}, {"OS08", chr(kUser)}, {"OS09", chr(kPassword)}, {"OS10", chr("ring")}},
         {{"OS05", chr("R")}, {"OS06", chr(h)}, {"OS08", chr(kUser)}, {"OS09", chr(kPassword)}, {"OS10", chr("")}}});
    makeTable("OB1000", {{"OB04", 'N', 7}, {"OB05", 'N', 1}}, {{"OB1001", "OB04"}, {"OB1002", "OB04"}}, {});
    makeTable("OL1000",
              {{"OL00", 'C', 15},
               {"OL01", 'D', 8},
               {"OL04", 'C', 10},
               {"OL05", 'C', 20},
               {"OL06", 'D', 8},
               {"OL07", 'C', 20},
               {"OL08", 'N', 10, 2},
               {"OL09", 'N', 10, 2}},
              {{"OL1001", "OL04"}}, {});
  }

  static inline tests::support::TestFolder* dir_ = nullptr;
  static inline tests::support::PeerProcess* server_ = nullptr;
  static inline std::string missing_;
};

}  // namespace tool::supply::testing
