// The office application's tables for the print and archive tests: written with the table engine (or
// by python3-dbf, as the office writes them) in <root>/DATEN with their fixed index files in
// <root>/INDEX (or all in one folder), and records given field by field. For tests only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/date.h"
#include "platform/dbf/dbf.h"
#include "service/tables.h"
#include "tests/support/command.h"
#include "tests/support/project.h"

namespace service::testing {

using platform::dbf::FieldDef;
using platform::dbf::Value;

inline Value text(std::string s) { return Value::character(std::move(s)); }
inline Value number(double n) { return Value::numeric(n); }
inline Value day(int year, int month, int dayOfMonth) {
  return Value::date(base::Date::fromYmd(year, month, dayOfMonth).julian());
}

using Row = std::vector<std::pair<std::string, Value>>;

// One office table: its fields, the key of each of its fixed index files (a missing key is the first
// field's), its records, and a record to delete.
struct OfficeTable {
  std::string name;
  std::vector<FieldDef> fields;
  std::map<int, std::string> keys;  // index file number (1 = <xx>1001) -> key expression
  std::vector<Row> rows;
  std::vector<int> deleted;  // record numbers

  void write(const std::string& tableFolder, const std::string& indexFolder) const {
    std::filesystem::create_directories(tableFolder);
    std::filesystem::create_directories(indexFolder);
    const std::string path = tableFolder + "/" + name + ".dbf";
    platform::dbf::Table::create(path, fields);
    platform::dbf::OpenOptions options;
    options.shared = false;
    auto table = platform::dbf::Table::open(path, options);
    for (const Row& row : rows) {
      table->appendBlank();
      for (const auto& [field, value] : row) {
        table->putField(field, value);
      }
    }
    for (int recno : deleted) {
      table->gotoRecord(static_cast<uint32_t>(recno));
      table->deleteRecord();
    }
    createIndexes(*table, indexFolder);
    table->close();
  }

  // The same table written by python3-dbf in a process of its own (dBase III, code page 850), as the
  // office application writes its files; the engine only builds the fixed index files from their keys
  // (no independent program writes NTX files).
  void writeIndependently(const std::string& tableFolder, const std::string& indexFolder) const {
    std::filesystem::create_directories(tableFolder);
    std::filesystem::create_directories(indexFolder);
    const std::string path = tableFolder + "/" + name + ".dbf";
    std::string layout;
    for (const FieldDef& f : fields) {
      layout += (layout.empty() ? "" : "; ") + f.name + " " + f.type;
      if (f.type == 'C') layout += "(" + std::to_string(f.length) + ")";
      if (f.type == 'N') layout += "(" + std::to_string(f.length) + "," + std::to_string(f.decimals) + ")";
    }
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     "-W",
                                     "ignore",
                                     tests::support::sourceFile("service/testdata/office_write.py"),
                                     path,
                                     layout};
    for (size_t i = 0; i < rows.size(); ++i) {
      std::string record =
          std::find(deleted.begin(), deleted.end(), static_cast<int>(i + 1)) != deleted.end() ? "*" : "";
      for (size_t k = 0; k < fields.size(); ++k) {
        if (k > 0) record += '\t';
        for (const auto& [field, value] : rows[i]) {
          if (field == fields[k].name) record += valueText(fields[k], value);
        }
      }
      argv.push_back(record);
    }
    const tests::support::CommandResult written = tests::support::runCommand(argv);
    ASSERT_EQ(written.exitCode, 0) << written.errors;
    platform::dbf::OpenOptions options;
    options.shared = false;
    auto table = platform::dbf::Table::open(path, options);
    createIndexes(*table, indexFolder);
    table->close();
  }

 private:
  void createIndexes(platform::dbf::Table& table, const std::string& indexFolder) const {
    int n = 0;
    for (const std::string& index : indexFilesOf(name)) {
      ++n;
      const auto key = keys.find(n);
      table.createIndex(indexFolder + "/" + index + ".ntx", key != keys.end() ? key->second : fields.front().name);
    }
  }

  static std::string valueText(const FieldDef& f, const Value& v) {
    switch (v.type) {
      case Value::Type::kNumeric: {
        char number[64];
        std::snprintf(number, sizeof number, "%.*f", f.decimals, v.number);
        return number;
      }
      case Value::Type::kDate: return v.julian == 0 ? "" : base::dtos(base::Date::fromJulian(v.julian));
      case Value::Type::kLogical: return v.logical ? "T" : "F";
      case Value::Type::kCharacter: break;
    }
    return v.text;
  }
};

// The office tables the print and archive processing read, with the keys they are looked up by:
// as1005 the document number, ks1001 and ks1005 the customer number, aa1001 the document number,
// ap1001 the line key AP04 (the document number in seven digits with leading zeros, "-00", the line
// number in two: "0001234-0003"), ra1005 the document number, ts1001 the customer code and device number as
// text, ts1005 the device number as text, lz1004 "<number as 7> 0", kr1005 the supplier number,
// dk1001 the counter key 0.
inline OfficeTable salesDocuments() {
  return {"as1000",
          {{"AS03", 'N', 7, 0, 0},
           {"AS04", 'N', 7, 0, 0},
           {"AS05", 'N', 7, 0, 0},
           {"AS06", 'N', 7, 0, 0},
           {"AS07", 'C', 30, 0, 0},
           {"AS08", 'N', 7, 0, 0},
           {"AS09", 'C', 30, 0, 0},
           {"AS11", 'D', 8, 0, 0},
           {"AS12", 'D', 8, 0, 0},
           {"AS13", 'D', 8, 0, 0},
           {"AS22", 'N', 10, 2, 0},
           {"AS23", 'N', 10, 2, 0},
           {"AS25", 'C', 20, 0, 0},
           {"AS36", 'C', 10, 0, 0}},
          {{5, "AS03"}},
          {},
          {}};
}

inline OfficeTable customers() {
  return {"ks1000",
          {{"KS04", 'N', 7, 0, 0},
           {"KS07", 'C', 30, 0, 0},
           {"KS08", 'C', 30, 0, 0},
           {"KS09", 'C', 30, 0, 0},
           {"KS11", 'C', 5, 0, 0},
           {"KS12", 'C', 30, 0, 0}},
          {{1, "KS04"}, {5, "KS04"}},
          {},
          {}};
}

inline OfficeTable customerOrders() {
  return {"aa1000", {{"AA03", 'N', 7, 0, 0}, {"AA06", 'C', 20, 0, 0}}, {{1, "AA03"}}, {}, {}};
}

inline OfficeTable documentLines() {
  return {"ap1000",
          {{"AP04", 'C', 12, 0, 0},
           {"AP05", 'N', 3, 0, 0},
           {"AP07", 'N', 8, 0, 0},
           {"AP08", 'C', 20, 0, 0},
           {"AP09", 'C', 30, 0, 0}},
          {{1, "AP04"}},
          {},
          {}};
}

inline OfficeTable repairs() {
  return {"ra1000",
          {{"RA03", 'N', 7, 0, 0},
           {"RA04", 'N', 7, 0, 0},
           {"RA05", 'C', 4, 0, 0},
           {"RA06", 'N', 7, 0, 0},
           {"RA10", 'D', 8, 0, 0},
           {"RA15", 'N', 3, 0, 0},
           {"RA16", 'C', 20, 0, 0}},
          {{5, "RA03"}},
          {},
          {}};
}

inline OfficeTable devices() {
  return {"ts1000",
          {{"TS03", 'C', 7, 0, 0},
           {"TS04", 'N', 7, 0, 0},
           {"TS05", 'C', 4, 0, 0},
           {"TS07", 'N', 7, 0, 0},
           {"TS08", 'N', 7, 0, 0},
           {"TS09", 'C', 30, 0, 0},
           {"TS12", 'C', 20, 0, 0},
           {"TS13", 'C', 20, 0, 0}},
          {{1, "TS05+TS03"}, {5, "TS03"}},
          {},
          {}};
}

inline OfficeTable purchases() {
  return {"lz1000",
          {{"LZ02", 'C', 2, 0, 0},
           {"LZ04", 'N', 7, 0, 0},
           {"LZ05", 'D', 8, 0, 0},
           {"LZ06", 'C', 40, 0, 0},
           {"LZ07", 'C', 40, 0, 0},
           {"LZ10", 'D', 8, 0, 0}},
          {{4, "STR(LZ04,7)+LZ02"}},
          {},
          {}};
}

inline OfficeTable suppliers() {
  return {"kr1000",
          {{"KR04", 'N', 7, 0, 0}, {"KR07", 'C', 30, 0, 0}, {"KR08", 'C', 30, 0, 0}, {"KR26", 'C', 10, 0, 0}},
          {{5, "KR04"}},
          {},
          {}};
}

inline OfficeTable originalCounts() {
  return {"dk1000",
          {{"DK01", 'N', 1, 0, 0},
           {"DK06", 'N', 2, 0, 0},
           {"DK07", 'N', 2, 0, 0},
           {"DK08", 'N', 2, 0, 0},
           {"DK09", 'N', 2, 0, 0},
           {"DK10", 'N', 2, 0, 0},
           {"DK11", 'N', 2, 0, 0},
           {"DK12", 'N', 2, 0, 0}},
          {{1, "DK01"}},
          {},
          {}};
}

}  // namespace service::testing
