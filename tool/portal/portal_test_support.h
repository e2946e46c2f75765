// Fixtures for the portal tests: an installation run as one tool job in this process on the test's
// clock, office tables written with the table engine (tables in DAT1/DATEN, their index files in
// DAT1/INDEX), the helper tables sql1000 and sql2000 in DAT2/DBF. For tests only.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/date.h"
#include "platform/dbf/dbf.h"
#include "tests/support/clock.h"
#include "tests/support/command.h"
#include "tool/run_settings.h"
#include "tool/table_setup.h"
#include "tool/tables.h"
#include "tool/tool_test_env.h"

namespace tool::portal::testing {

using platform::dbf::FieldDef;
using platform::dbf::Value;

inline Value text(std::string s) { return Value::character(std::move(s)); }
inline Value number(double n, int decimals = 0) { return Value::numeric(n, 0, decimals); }
inline Value day(int year, int month, int dayOfMonth) {
  return Value::date(base::Date::fromYmd(year, month, dayOfMonth).julian());
}

using Row = std::vector<std::pair<std::string, Value>>;

struct Index {
  std::string name;  // NTX file name without extension
  std::string key;
};

// Writes a table with its records and NTX index files (replacing earlier ones).
inline void writeTable(const std::string& path, const std::vector<FieldDef>& fields, const std::vector<Row>& rows,
                       const std::vector<Index>& indexes = {}, const std::string& indexFolder = "") {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  platform::dbf::Table::create(path, fields);
  platform::dbf::OpenOptions options;
  options.shared = false;
  auto table = platform::dbf::Table::open(path, options);
  for (const Row& row : rows) {
    table->appendBlank();
    for (const auto& [field, value] : row) table->putField(field, value);
  }
  for (const Index& index : indexes) {
    std::filesystem::create_directories(indexFolder);
    table->createIndex(indexFolder + "/" + index.name + ".ntx", index.key);
  }
  table->close();
}

// Field lists of the office tables as the portal functions read them.
inline std::vector<FieldDef> fieldsOf(std::vector<std::pair<std::string, std::string>> list) {
  std::vector<FieldDef> fields;
  for (const auto& [name, type] : list) {
    FieldDef f{name, type[0], 10, 0, 0};
    const size_t comma = type.find(',');
    f.length = std::stoi(type.substr(1, comma == std::string::npos ? std::string::npos : comma - 1));
    if (comma != std::string::npos) f.decimals = std::stoi(type.substr(comma + 1));
    fields.push_back(f);
  }
  return fields;
}

inline std::vector<FieldDef> meterDefinitionFields() {
  std::vector<std::pair<std::string, std::string>> list = {{"BZ03", "D8"}, {"BZ04", "C20"}};
  for (int n = 1; n <= 9; ++n) list.push_back({"BZ1" + std::to_string(n), "C20"});
  for (int n = 1; n <= 9; ++n) list.push_back({"BZ2" + std::to_string(n), "C20"});
  for (int n = 1; n <= 9; ++n) list.push_back({"BZ3" + std::to_string(n), "N2"});
  for (int n = 1; n <= 9; ++n) list.push_back({"BZ4" + std::to_string(n), "N6,2"});
  for (int n = 1; n <= 9; ++n) list.push_back({"BZ5" + std::to_string(n), "N2"});
  return fieldsOf(list);
}

inline std::vector<FieldDef> readingFields() {
  std::vector<std::pair<std::string, std::string>> list = {{"AZ04", "N7"}, {"AZ05", "C1"}, {"AZ06", "D8"}};
  for (int n = 1; n <= 9; ++n) list.push_back({"AZ1" + std::to_string(n), n == 9 ? "N10,1" : "N10"});
  return fieldsOf(list);
}

inline std::vector<FieldDef> deviceFields() {
  return fieldsOf({{"TS03", "D8"},
                   {"TS04", "N7"},
                   {"TS05", "C1"},
                   {"TS07", "N7"},
                   {"TS08", "N7"},
                   {"TS09", "C30"},
                   {"TS10", "C30"},
                   {"TS11", "C30"},
                   {"TS12", "C20"},
                   {"TS13", "C20"},
                   {"TS14", "C30"},
                   {"TS15", "C30"},
                   {"TS16", "N7"},
                   {"TS17", "C20"},
                   {"TS19", "N10"},
                   {"TS20", "N10"},
                   {"TS21", "N10"},
                   {"TS31", "C10"},
                   {"TS63", "D8"}});
}

// A temporary installation whose tool job runs in this process, on the programs' test clock.
class PortalTest : public tool::testing::InstallationTest {
 protected:
  PortalTest() {
    tests::support::processClockFile();
    setClock("2026-05-06 10:00:00");  // a Wednesday
    setIni("");
  }

  void setClock(const std::string& time) { tests::support::setProcessClock(time, 0); }

  // korvan.ini: [SYSTEM] with the installation id and DAT2, then `more`.
  void setIni(const std::string& more, const std::string& id = "0042") {
    inst.setIni("[SYSTEM]\r\nIDNR=" + id + "\r\nDAT2=" + dat2() + "\r\n" + more);
    tool::setRuntimeConventions();
    tool::loadRunSettings("009", "", inst.program());
    tool::setTableFolders();
  }

  std::string daten() const { return inst.dat1() + "/DATEN"; }
  std::string index() const { return inst.dat1() + "/INDEX"; }
  std::string dat2() const { return inst.root() + "/DAT2"; }

  void officeTable(const std::string& name, const std::vector<FieldDef>& fields, const std::vector<Row>& rows,
                   const std::vector<Index>& indexes = {}) {
    workAreas().closeAll();
    writeTable(daten() + "/" + name + ".dbf", fields, rows, indexes, index());
  }
  void meterDefinitions(const std::vector<Row>& rows) {
    officeTable("bz1000", meterDefinitionFields(), rows, {{"bz1001", "LOWER(BZ04)"}});
  }
  void readings(const std::vector<Row>& rows) {
    officeTable("az1000", readingFields(), rows, {{"az1001", "STR(AZ04,7)+DTOS(AZ06)"}});
  }
  void devices(const std::vector<Row>& rows) { officeTable("ts1000", deviceFields(), rows); }

  // sql1000 with its tag and sql2000, as the tool's start creates them.
  void helperTables(const std::vector<Row>& codes = {}) {
    workAreas().closeAll();
    const std::string folder = dat2() + "/dbf";
    writeTable(
        folder + "/sql1000.dbf",
        fieldsOf(
            {{"VON", "N3"}, {"TAG", "D8"}, {"IDNR", "N10"}, {"CODE", "C50"}, {"RM", "N1"}, {"ZS", "N1"}, {"VM", "N1"}}),
        codes);
    platform::dbf::OpenOptions options;
    options.shared = false;
    platform::dbf::Table::open(folder + "/sql1000.dbf", options)->createTag("IDNR", "IDNR");
    writeTable(folder + "/sql2000.dbf", fieldsOf({{"IDNR", "N10"}, {"CODE", "C50"}, {"DATE", "D8"}}), {});
  }

  // Records of a table as python3-dbf reads them: one line per record, fields joined by "|", text
  // trimmed, dates YYYY-MM-DD, numbers as written.
  std::vector<std::string> dump(const std::string& path, const std::string& fields) const {
    const std::string script =
        "import dbf,sys\n"
        "t=dbf.Table(sys.argv[1],codepage='cp850')\nt.open()\n"
        "for r in t:\n"
        "  out=[]\n"
        "  for f in sys.argv[2].split(','):\n"
        "    v=r[f.lower()]\n"
        "    out.append(v.strip() if isinstance(v,str) else ('' if v is None else str(v)))\n"
        "  print('|'.join(out))\n";
    const auto r = tests::support::runCommand({"/usr/bin/python3", "-W", "ignore", "-c", script, path, fields});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return tests::support::splitLines(r.output);
  }
};

}  // namespace tool::portal::testing
