// Fixtures for the send queue's tests: a temporary installation run as one tool job in this process, a
// program clock that the test sets (KORVAN_FAKE_CLOCK), journal entries written by the service's own
// journal writer from job files, and independent readers (python3-dbf, poppler's PDF tools). For tests
// only.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/dbf/dbf.h"
#include "platform/path/path.h"
#include "service/job_file/job_file.h"
#include "service/journal.h"
#include "service/state.h"
#include "tests/support/clock.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/missing_peer.h"
#include "tests/support/pdf_reader.h"
#include "tests/support/project.h"
#include "tool/run_settings.h"
#include "tool/table_setup.h"
#include "tool/tables.h"
#include "tool/tool_test_env.h"

namespace tool::sendqueue::testing {

using namespace tests::support;
using tool::testing::logTexts;

// Output of a program (standard output), with the reason when it could not run.
inline std::string output(const std::vector<std::string>& argv) { return outputOf(argv); }

// What a test needs from outside; empty when all are there.
inline std::string missingTools(const std::vector<std::string>& programs) {
  for (const std::string& p : programs) {
    if (!haveProgram(p)) return p;
  }
  return missingPython("dbf, aiosmtpd");
}

// A journal number as eight digits.
inline std::string idnr8Of(long idnr) {
  char text[16];
  std::snprintf(text, sizeof text, "%08ld", idnr);
  return text;
}

// A PDF's pages as pdftotext reads them, lines right-trimmed.
inline std::vector<std::vector<std::string>> pdfPages(const std::string& pdf) { return pageLines(pdf); }

// One journal entry as python3-dbf reads it.
struct Entry {
  long idnr = 0;
  std::string name, addr, file, info, port;
  int form = 0;
  int type = 0;
  std::string date, time, user, memo;
};

inline std::vector<Entry> readJournal(const std::string& dbf) {
  std::vector<Entry> entries;
  const auto lines =
      splitLines(output({"/usr/bin/python3", "-W", "ignore", sourceFile("service/testdata/journal_dump.py"), dbf}));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> f;
    std::size_t start = 0;
    while (true) {
      std::size_t bar = lines[i].find('|', start);
      f.push_back(lines[i].substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    if (f.size() < 12) {
      ADD_FAILURE() << "journal line: " << lines[i];
      continue;
    }
    entries.push_back({std::atol(f[0].c_str()), f[1], f[2], f[3], f[4], f[5], std::atoi(f[6].c_str()),
                       std::atoi(f[7].c_str()), f[8], f[9], f[10], f[11]});
  }
  return entries;
}

// A temporary installation run as one job of the tool in this process, on the test's clock.
class SendQueueTest : public tool::testing::InstallationTest {
 protected:
  SendQueueTest() : serviceClock_(at("2026-05-04 10:00:00")) {
    processClockFile();
    setClock("2026-05-04 10:00:00");
    for (const char* folder : {"dat", "pic", "FAX", "pdf"}) std::filesystem::create_directories(data(folder));
    setIni("");
  }

  void SetUp() override { KORVAN_NEED_PEER(missingTools({"gs", "pdftotext", "pdfinfo", "pdfimages"})); }

  // The programs' time from now on ("YYYY-MM-DD hh:mm:ss"), standing still unless a speed is given, so
  // that what a job stamps does not depend on how busy the machine is; speed above 1 makes waits short.
  void setClock(const std::string& time, double speed = 0) {
    setProcessClock(time, speed);
    serviceClock_.set(at(time));
  }

  // korvan.ini of the installation: [SYSTEM] and [FAX] (with IDNR for the service's writer) holding
  // the given key lines too, then the further sections of `more`.
  void setIni(const std::string& more, const std::string& system = "", const std::string& fax = "") {
    inst.setIni("[SYSTEM]\r\nIDNR=0042\r\nNAME=Buerobedarf Muster\r\n" + system + "[FAX]\r\nIDNR=+49 30 1234\r\n" +
                fax + more);
    job(code_);
  }

  // The run settings of a job code, read as the tool's MAIN reads them.
  void job(const std::string& code) {
    code_ = code;
    tool::setRuntimeConventions();
    tool::loadRunSettings(code, "", inst.program());
    tool::setTableFolders();
  }

  // A job file queued by the service's own journal writer; answers the entry's number.
  long queue(const std::string& name, const std::string& text) {
    service::ServiceState state(inst.data() + "/sys", "korvan", "korvan", serviceClock_);
    state.dataFolder = inst.data();
    state.scanFolder = inst.data() + "/tmp";
    state.journalFolder = inst.data() + "/dat";
    const service::JobRecord record = service::parseJobFile(text, state.scanFolder + "/" + name);
    EXPECT_EQ(service::SAVEJOB(state, record), service::SaveOutcome::kSaved) << name;
    const auto entries = journal(serviceClock_.now().year);
    return entries.empty() ? 0 : entries.back().idnr;
  }

  // A fax job file: destination, subject and the text lines.
  long queueFax(const std::string& name, const std::string& number, const std::string& subject,
                const std::string& text = "Sehr geehrte Damen und Herren,\r\nanbei das Angebot.\r\n") {
    return queue(name, "@@ NMR " + number + "\r\n@@ BTR " + subject + "\r\n" + text);
  }

  // Changes an entry with the table engine (states the service never writes, dates of the past).
  void change(int year, long idnr, const std::string& name, const platform::dbf::Value& value) {
    platform::dbf::OpenOptions options;
    auto table = platform::dbf::Table::open(data("dat/buch" + std::to_string(year) + ".dbf"), options);
    table->gotoRecord(static_cast<uint32_t>(idnr));
    ASSERT_TRUE(table->rlock());
    table->putField(name, value);
    table->close();
  }
  void setType(int year, long idnr, int type) { change(year, idnr, "TYPE", platform::dbf::Value::numeric(type, 1, 0)); }

  std::vector<Entry> journal(int year) const { return readJournal(data("dat/buch" + std::to_string(year) + ".dbf")); }
  std::vector<int> types(int year) const {
    std::vector<int> out;
    for (const Entry& e : journal(year)) out.push_back(e.type);
    return out;
  }

  std::string data(const std::string& relative = "") const {
    return inst.data() + (relative.empty() ? "" : "/" + relative);
  }
  // Whether a file is there, in any letter case.
  bool has(const std::string& relative) const { return platform::path::exists(data(relative)); }
  platform::clock::TestClock serviceClock_;
  std::string code_ = "002";
};

}  // namespace tool::sendqueue::testing
