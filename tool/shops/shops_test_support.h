// Fixtures for the shop imports' tests: a temporary installation whose job runs in this process, office
// tables made with our engine from a short field list, and python3-dbf as the independent reader. For
// tests only.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/clock_date.h"
#include "platform/clock/clock.h"
#include "platform/dbf/dbf.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/project.h"
#include "tool/run_settings.h"
#include "tool/table_setup.h"
#include "tool/tables.h"
#include "tool/tool_test_env.h"

namespace tool::shops::testing {

using namespace tests::support;
using platform::dbf::Table;
using platform::dbf::Value;

struct IndexDef {
  std::string name;
  std::string key;
};

inline std::string todayText() { return base::dtos(common::today(platform::clock::SystemClock())); }

class ShopTest : public tool::testing::InstallationTest {
 protected:
  ShopTest() {
    std::filesystem::create_directories(inst.dat1() + "/DATEN");
    std::filesystem::create_directories(inst.data() + "/zip");
  }

  // An office table in DAT1/DATEN from "NAME TYPE[WIDTH[.DEC]],..." (C30, N8, N10.2, D) with its
  // index files in DAT1/INDEX.
  void makeTable(const std::string& name, const std::string& fields, const std::vector<IndexDef>& indexes = {}) {
    std::vector<platform::dbf::FieldDef> defs;
    std::stringstream list(fields);
    for (std::string item; std::getline(list, item, ',');) {
      platform::dbf::FieldDef f;
      f.name = item.substr(0, item.find(' '));
      const std::string type = item.substr(item.find(' ') + 1);
      f.type = type[0];
      f.length = f.type == 'D' ? 8 : std::atoi(type.c_str() + 1);
      const size_t dot = type.find('.');
      f.decimals = dot == std::string::npos ? 0 : std::atoi(type.c_str() + dot + 1);
      defs.push_back(f);
    }
    Table::create(table(name), defs);
    makeIndexes(name, indexes);
  }

  // The office table made as the office application makes it, by another program: a dBase III table
  // written by python3-dbf from its field list ("IA00 N(8,0); IA01 C(2)"), replacing one made above;
  // its index files are then built on it.
  void makeOfficeTable(const std::string& name, const std::string& fields, const std::vector<IndexDef>& indexes) {
    const std::string path = table(name);
    std::filesystem::remove(path);
    const auto r = runCommand({"/usr/bin/python3", "-W", "ignore", "-c",
                               "import sys, dbf\n"
                               "t = dbf.Table(sys.argv[1], sys.argv[2], dbf_type='db3', codepage='cp850')\n"
                               "t.open(dbf.READ_WRITE)\nt.close()",
                               path, fields});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    makeIndexes(name, indexes);
  }

  // The table's index files in DAT1/INDEX.
  void makeIndexes(const std::string& name, const std::vector<IndexDef>& indexes) {
    platform::dbf::OpenOptions options;
    options.shared = false;
    auto t = Table::open(table(name), options);
    for (const IndexDef& index : indexes) t->createIndex(inst.dat1() + "/INDEX/" + index.name + ".ntx", index.key);
    t->close();
  }

  std::string table(const std::string& name) const { return inst.dat1() + "/DATEN/" + name + ".dbf"; }

  // The table with its index files, opened as a second user would (shared).
  std::unique_ptr<Table> open(const std::string& name, const std::vector<std::string>& indexes = {}) const {
    auto t = Table::open(table(name));
    std::vector<std::string> files;
    for (const std::string& i : indexes) files.push_back(inst.dat1() + "/INDEX/" + i + ".ntx");
    if (!files.empty()) t->setIndexes(files);
    t->goTop();
    return t;
  }

  // Appends a record: field=value pairs ("KS04=20001"); numbers for N fields, YYYYMMDD for D.
  void add(const std::string& name, const std::vector<std::string>& values,
           const std::vector<std::string>& indexes = {}) const {
    auto t = open(name, indexes);
    t->appendBlank();
    for (const std::string& v : values) {
      const std::string field = v.substr(0, v.find('='));
      const std::string text = v.substr(v.find('=') + 1);
      const char type = t->field(static_cast<size_t>(t->fieldIndex(field))).type;
      if (type == 'N') {
        t->putNumber(field, std::atof(text.c_str()));
      } else if (type == 'D') {
        t->putDate(field, base::stod(text).julian());
      } else {
        t->putString(field, text);
      }
    }
    t->close();
  }

  // The records as python3-dbf reads them: the fields' values joined by '|'.
  std::vector<std::string> dump(const std::string& name, const std::string& fields) const {
    std::vector<std::string> argv = {"/usr/bin/python3", "-W", "ignore",
                                     sourceFile("tool/shops/testdata/dump_table.py"), table(name)};
    std::stringstream list(fields);
    for (std::string f; std::getline(list, f, ',');) argv.push_back(f);
    const auto r = runCommand(argv);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return splitLines(r.output);
  }
};

}  // namespace tool::shops::testing
