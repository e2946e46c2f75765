// A test installation with the office tables' folders <DAT1>/DATEN and INDEX and <PATH>/ZIP: tables
// made with our engine (their index files in INDEX) and read back with python3-dbf. For the jobs'
// tests only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/dbf/table.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/project.h"
#include "tool/tables.h"
#include "tool/tool_test_env.h"

namespace tool::testing {

using Row = std::vector<std::pair<std::string, platform::dbf::Value>>;

inline platform::dbf::Value num(double n) { return platform::dbf::Value::numeric(n); }
inline platform::dbf::Value chr(std::string s) { return platform::dbf::Value::character(std::move(s)); }

class OfficeTables : public InstallationTest {
 protected:
  void SetUp() override {
    for (const char* f : {"DATEN", "INDEX"}) std::filesystem::create_directories(inst.dat1() + "/" + f);
    std::filesystem::create_directories(inst.data() + "/ZIP");
  }
  void TearDown() override { workAreas().closeAll(); }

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
    indexes_[name] = names;
    addRows(name, names, rows);
  }

  // Adds records to a table, keeping the indexes it was made with.
  void addRows(const std::string& name, const std::vector<Row>& rows) { addRows(name, indexes_[name], rows); }
  // Adds records to a table, keeping these indexes.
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
  void change(const std::string& table, uint32_t recno, const std::string& field, const platform::dbf::Value& value) {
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

 private:
  std::map<std::string, std::vector<std::string>> indexes_;
};

}  // namespace tool::testing
