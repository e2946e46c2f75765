// Fixtures for the reading-mail tests: the office tables of the reading sheets written with the table
// engine, the dealer's template, a real SMTP server (aiosmtpd), and independent readers for what was
// sent: Python's email package for the mails, xlrd for the sheets, python3-dbf for ZM1000. For tests
// only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/mail_reader.h"
#include "tests/support/missing_peer.h"
#include "tests/support/test_folder.h"
#include "tool/portal/portal_test_support.h"

namespace tool::meters::testing {

using portal::testing::day;
using portal::testing::fieldsOf;
using portal::testing::number;
using portal::testing::Row;
using portal::testing::text;
using tests::support::PeerProcess;

inline std::string missingReaders() {
  const std::string modules = tests::support::missingPython("dbf, xlrd, uno, aiosmtpd");
  if (!modules.empty()) return modules;
  return tests::support::haveProgram("soffice") ? "" : "LibreOffice (soffice)";
}

// The rows of a sheet as xlrd reads its table "test": cells joined by "|", numbers without ".0",
// date cells as YYYY-MM-DD.
inline std::vector<std::string> sheetRows(const std::string& path) {
  const std::string script =
      "import sys, xlrd\n"
      "b = xlrd.open_workbook(sys.argv[1])\n"
      "s = b.sheet_by_name('test')\n"
      "for r in range(s.nrows):\n"
      "  out = []\n"
      "  for c in s.row(r):\n"
      "    if c.ctype == xlrd.XL_CELL_DATE:\n"
      "      y, m, d = xlrd.xldate_as_tuple(c.value, b.datemode)[:3]\n"
      "      out.append('%04d-%02d-%02d' % (y, m, d))\n"
      "    elif c.ctype == xlrd.XL_CELL_NUMBER:\n"
      "      out.append('%g' % c.value)\n"
      "    else:\n"
      "      out.append(c.value)\n"
      "  print('|'.join(out))\n";
  const auto r = tests::support::runCommand({"/usr/bin/python3", "-c", script, path});
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  return tests::support::splitLines(r.output);
}

// The attachment of a stored mail written to a file; its path.
inline std::string attachmentOf(const std::filesystem::path& eml) {
  const std::string out = eml.string() + ".xls";
  const auto r = tests::support::runCommand({"/usr/bin/python3", "-c",
                                             "import email, sys\n"
                                             "m = email.message_from_bytes(open(sys.argv[1], 'rb').read())\n"
                                             "for p in m.walk():\n"
                                             "  if p.get_filename():\n"
                                             "    open(sys.argv[2], 'wb').write(p.get_payload(decode=True))\n",
                                             eml.string(), out});
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  return out;
}

// The envelope recipients the server took for a stored mail.
inline std::vector<std::string> envelopeRecipients(const std::filesystem::path& eml) {
  std::filesystem::path meta = eml;
  meta.replace_extension(".json");
  const auto r = tests::support::runCommand({"/usr/bin/python3", "-c",
                                             "import json,sys; [print(t) for t in json.load(open(sys.argv[1]))['to']]",
                                             meta.string()});
  return tests::support::splitLines(r.output);
}

class MetersTest : public portal::testing::PortalTest {
 protected:
  void SetUp() override {
    KORVAN_NEED_PEER(missingReaders());
    setClock("2026-06-15 10:00:00");
    std::filesystem::create_directories(inst.data() + "/xls");
    std::filesystem::copy_file(tests::support::sourceFile("tool/meters/testdata/meldung.xls"), templatePath());
  }

  // korvan.ini of installation 0042 with `more`, read as job "014" reads it.
  void setIni(const std::string& more) {
    inst.setIni("[SYSTEM]\r\nIDNR=0042\r\nDAT2=" + dat2() + "\r\n" + more);
    tool::setRuntimeConventions();
    tool::loadRunSettings("014", "", inst.program());
    tool::setTableFolders();
  }

  std::string templatePath() const { return inst.data() + "/xls/meldung.xls"; }
  std::string sheet(const std::string& digits) const { return inst.data() + "/xls/K" + digits + ".XLS"; }

  // The SMTP server, refusing these recipients.
  void startServer(const std::vector<std::string>& refused = {}) {
    std::vector<std::string> options;
    for (const std::string& r : refused) {
      options.push_back("--refuse");
      options.push_back(r);
    }
    server_.reset(new PeerProcess(tests::support::startSmtpServer(dir_, "smtp", options)));
    ASSERT_GT(server_->port(), 0) << server_->log();
  }
  // korvan.ini with the mail server and the reading-mail settings `more`.
  std::string mailSettings(const std::string& more = "") const {
    return "[MAIL]\r\nHOST=127.0.0.1:" + std::to_string(server_ ? server_->port() : 1) +
           "\r\nFROM=buero@haendler.example\r\n[MELDUNG]\r\nFROM=zaehler@haendler.example\r\n" + more;
  }
  std::vector<std::filesystem::path> mails() const { return tests::support::receivedMails(*server_); }

  void customers(const std::vector<Row>& rows) {
    officeTable(
        "zm1000",
        fieldsOf({{"ZM04", "N7"}, {"ZM06", "C1"}, {"ZM07", "C30"}, {"ZM08", "C40"}, {"ZM11", "C4"}, {"ZM12", "N1"}}),
        rows, {{"zm1001", "ZM04"}});
  }
  void contracts(const std::vector<Row>& rows) {
    officeTable("tv1000",
                fieldsOf({{"TV04", "N7"},
                          {"TV05", "C20"},
                          {"TV16", "N2"},
                          {"TV18", "N1"},
                          {"TV23", "N10,4"},
                          {"TV29", "D8"},
                          {"TV34", "N10,4"},
                          {"TV49", "C1"}}),
                rows, {{"tv1001", "TV04"}, {"tv1003", "TV05"}});
  }
  void meterPrices(const std::vector<Row>& rows) {
    officeTable("vz1000",
                fieldsOf({{"VZ04", "N7"},
                          {"VZ06", "N1"},
                          {"VZ15", "N10,4"},
                          {"VZ25", "N10,4"},
                          {"VZ35", "N10,4"},
                          {"VZ45", "N10,4"},
                          {"VZ55", "N10,4"}}),
                rows, {{"vz1001", "VZ04"}});
  }
  std::vector<std::string> customerStates() const { return dump(daten() + "/zm1000.dbf", "ZM04,ZM11,ZM12"); }

  tests::support::TestFolder dir_;
  std::unique_ptr<PeerProcess> server_;
};

// A contract: number, group, billing interval, reading code, prices of meters 1 and 2, billed until, TV49.
inline Row contract(double no, const std::string& group, int billing, int reading, double first, double second,
                    platform::dbf::Value billedUntil, const std::string& tv49 = "") {
  return {{"TV04", number(no)},
          {"TV05", text(group)},
          {"TV16", number(billing)},
          {"TV18", number(reading)},
          {"TV23", number(first, 4)},
          {"TV34", number(second, 4)},
          {"TV29", std::move(billedUntil)},
          {"TV49", text(tv49)}};
}

// A device: number, customer at the location, contract customer, model, serial, contract and location.
inline Row device(double no, double at, double contractCustomer, const std::string& model, const std::string& serial,
                  double contractNo, const std::string& name = "", const std::string& city = "",
                  const std::string& detail = "") {
  return {{"TS04", number(no)},   {"TS07", number(at)},   {"TS08", number(contractCustomer)},
          {"TS09", text(name)},   {"TS11", text(city)},   {"TS12", text(model)},
          {"TS13", text(serial)}, {"TS15", text(detail)}, {"TS16", number(contractNo)}};
}

inline Row customer(double no, const std::string& flag, const std::string& contact, const std::string& address,
                    const std::string& last, int state) {
  return {{"ZM04", number(no)},    {"ZM06", text(flag)}, {"ZM07", text(contact)},
          {"ZM08", text(address)}, {"ZM11", text(last)}, {"ZM12", number(state)}};
}

}  // namespace tool::meters::testing
