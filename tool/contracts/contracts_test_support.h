// Fixtures for the contract tests: the office tables of the contract steps written with the table
// engine (tables in DAT1/DATEN, index files in DAT1/INDEX), an installation whose job "017" runs in
// this process on the test clock, and python3-dbf reading the results back. For tests only.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tool/portal/portal_test_support.h"

namespace tool::contracts::testing {

using platform::dbf::Value;
// The tables' values, field lists and writer.
using namespace portal::testing;

// Nine fields named group + n + tail for n from 1 to 9. For example, ("VZ", "5") gives VZ15 to
// VZ95 and ("AZ1", "") gives AZ11 to AZ19.
inline std::vector<std::pair<std::string, std::string>> numbered(const std::string& group, const std::string& tail,
                                                                 const std::string& type) {
  std::vector<std::pair<std::string, std::string>> list;
  for (int n = 1; n <= 9; ++n) list.push_back({group + std::to_string(n) + tail, type});
  return list;
}

// One dbf table as the tests write it. Fields are name and type pairs such as "C20", "N10,4" or
// "D8" (type letter, width, decimals), and indexes pair an index file name with its key
// expression.
struct OfficeTable {
  std::string name;
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<Index> indexes;
};

// The list is built once, on the first call, and searched by exact lower-case name. An unknown
// name throws, so a misspelt table fails the test instead of being written without fields.
inline const OfficeTable& officeTableNamed(const std::string& name) {
  static const std::vector<OfficeTable> tables = [] {
    std::vector<OfficeTable> t;
    // TFTVDATE opens tv1001 and tv1003: its order 1 seeks the contract number and its order 2 the
    // pool group TV05. TESTVV also opens tv1002, keyed by end date.
    t.push_back({"tv1000",
                 {{"TV00", "C20"},
                  {"TV04", "N7"},
                  {"TV05", "C20"},
                  {"TV12", "N2"},
                  {"TV13", "D8"},
                  {"TV14", "D8"},
                  {"TV16", "N2"},
                  {"TV17", "N1"},
                  {"TV23", "N10,4"},
                  {"TV29", "D8"},
                  {"TV34", "N10,4"},
                  {"TV48", "N2"}},
                 {{"tv1001", "TV04"}, {"tv1002", "DTOS(TV14)"}, {"tv1003", "TV05"}}});
    t.push_back({"ts1000",
                 {{"TS04", "N7"},
                  {"TS05", "C1"},
                  {"TS06", "C10"},
                  {"TS08", "N7"},
                  {"TS11", "C30"},
                  {"TS12", "C20"},
                  {"TS16", "N7"},
                  {"TS19", "N10"},
                  {"TS21", "N10"},
                  {"TS23", "N10"},
                  {"TS24", "D8"},
                  {"TS28", "N10"},
                  {"TS31", "C20"},
                  {"TS63", "D8"}},
                 {{"ts1007", "TS16"}}});
    t.push_back({"tf1000",
                 {{"TF04", "N7"}, {"TF11", "D8"}, {"TF12", "D8"}, {"TF13", "N10,2"}, {"TF17", "N1"}},
                 {{"tf1001", "TF04"}}});
    t.push_back({"ra1000",
                 {{"RA03", "D8"},
                  {"RA04", "N7"},
                  {"RA06", "N7"},
                  {"RA09", "C30"},
                  {"RA14", "D8"},
                  {"RA18", "N6,2"},
                  {"RA19", "N1"},
                  {"RA24", "N10,2"},
                  {"RA28", "N1"}},
                 {{"ra1004", "RA06"}}});
    t.push_back({"vv1000", {{"VV04", "N7"}, {"VV06", "C10"}}, {{"vv1001", "VV04"}}});
    t.push_back({"kt1000",
                 {{"KT04", "N7"},
                  {"KT05", "N7"},
                  {"KT06", "D8"},
                  {"KT07", "C3"},
                  {"KT08", "C3"},
                  {"KT09", "N7"},
                  {"KT10", "N12,2"},
                  {"KT11", "D8"}},
                 {{"kt1001", "KT04"}, {"kt1002", "KT09"}, {"kt1003", "KT08+DTOS(KT06)"}, {"kt1004", "DTOS(KT11)"}}});
    // The LOWER(LA05) index is what findArticle seeks with lower-case names such as "fz" or
    // "az_k".
    t.push_back({"la1000",
                 {{"LA04", "N10"}, {"LA05", "C20"}, {"LA23", "N10,2"}, {"LA33", "N10,2"}},
                 {{"la1001", "LOWER(LA05)"}, {"la1004", "LA04"}}});
    t.push_back({"kp1000", {{"KP04", "N7"}, {"KP05", "N10"}, {"KP07", "N10,2"}}, {{"kp1001", "KP04"}}});
    // zonePrice walks order 2, op1002 on the range text OP04, and seeks place names on order 1,
    // op1001 on LOWER(OP03).
    t.push_back({"op1000",
                 {{"OP03", "C20"}, {"OP04", "C11"}, {"OP05", "N10,2"}},
                 {{"op1001", "LOWER(OP03)"}, {"op1002", "OP04"}}});
    // The model lookup seeks the lower-case name followed by a blank. The key is padded to TM04's
    // width, so "mx1 " finds MX1 and not MX10.
    t.push_back({"tm1000", {{"TM04", "C20"}, {"TM07", "N10,2"}}, {{"tm1001", "LOWER(TM04)"}}});
    // Documents are ordered by date, then by number padded to seven places.
    t.push_back({"as1000",
                 {{"AS04", "N7"}, {"AS06", "N7"}, {"AS10", "C1"}, {"AS13", "D8"}},
                 {{"as1005", "DTOS(AS13)+STR(AS04,7)"}}});
    t.push_back({"ap1000",
                 {{"AP04", "C11"}, {"AP07", "N10"}, {"AP08", "C20"}, {"AP13", "N8,2"}, {"AP16", "N10,2"}},
                 {{"ap1001", "AP04"}}});
    // The history key is the customer padded to 7 places followed by the article padded to 10, so
    // each pair has at most one key.
    t.push_back({"lk1000",
                 {{"LK00", "N10"},
                  {"LK01", "N7"},
                  {"LK02", "N7"},
                  {"LK03", "N10,2"},
                  {"LK04", "N10,2"},
                  {"LK05", "D8"},
                  {"LK06", "C20"},
                  {"LK07", "N7"}},
                 {{"lk1001", "STR(LK01,7)+STR(LK00,10)"}}});
    // The volume table: VZ04 and VZ07, then nine fields ending in 5 and nine ending in 7.
    std::vector<std::pair<std::string, std::string>> vz = {{"VZ04", "N7"}, {"VZ07", "C1"}};
    for (const auto& f : numbered("VZ", "5", "N10,4")) vz.push_back(f);
    for (const auto& f : numbered("VZ", "7", "N10,4")) vz.push_back(f);
    t.push_back({"vz1000", vz, {{"vz1001", "VZ04"}}});
    // The readings table is keyed by counter number and reading kind, for example kind "D" for a
    // pool's summed reading. A second index is keyed by date.
    std::vector<std::pair<std::string, std::string>> az = {{"AZ04", "N8"}, {"AZ05", "C1"}, {"AZ06", "D8"}};
    for (const auto& f : numbered("AZ1", "", "N10")) az.push_back(f);
    t.push_back({"az1000", az, {{"az1001", "STR(AZ04,7)+AZ05"}, {"az1002", "DTOS(AZ06)"}}});
    return t;
  }();
  for (const OfficeTable& t : tables) {
    if (t.name == name) return t;
  }
  // Reached only for a name missing from the list above.
  throw std::runtime_error("no office table " + name);
}

class ContractsTest : public portal::testing::PortalTest {
 protected:
  // Every test starts as installation 0042, whose id appears in none of the special cases of the
  // rate helpers.
  ContractsTest() { useInstallation("0042"); }

  // korvan.ini of the installation, read as job "017" reads it.
  void useInstallation(const std::string& id, const std::string& more = "") {
    // Rewrites korvan.ini and reloads the run settings for job "017", so that installationIs and
    // the table folders follow the new id for the rest of the test.
    inst.setIni("[SYSTEM]\r\nIDNR=" + id + "\r\nDAT2=" + dat2() + "\r\n" + more);
    tool::setRuntimeConventions();
    tool::loadRunSettings("017", "", inst.program());
    tool::setTableFolders();
  }

  // One of the office tables above with these records and its index files.
  void table(const std::string& name, const std::vector<Row>& rows) {
    const OfficeTable& t = officeTableNamed(name);
    officeTable(name, fieldsOf(t.fields), rows, t.indexes);
  }
  // Every table of the contract steps, empty unless written already.
  void emptyTables(const std::vector<std::string>& names) {
    // Only missing files are created, so tables already written by table() keep their records.
    for (const std::string& name : names) {
      if (!std::filesystem::exists(daten() + "/" + name + ".dbf")) table(name, {});
    }
  }
  std::string tablePath(const std::string& name) const { return daten() + "/" + name + ".dbf"; }
  // Each record is read back as its listed fields joined by "|", with an empty date as an empty
  // field.
  std::vector<std::string> rows(const std::string& name, const std::string& fields) const {
    return dump(tablePath(name), fields);
  }
};

}  // namespace tool::contracts::testing
