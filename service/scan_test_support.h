// Fixtures for the scanner's, timer's and runner's tests: a service state on a test clock over a data
// folder in a temporary folder, with a recording stand-in for the tool at sys/telmic, and readers of
// the send journal (python3-dbf, Perl's XBase). For tests only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/date.h"
#include "platform/clock/clock.h"
#include "platform/process/process.h"
#include "service/error.h"
#include "service/state.h"
#include "tests/support/clock.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/project.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait.h"

namespace service::testing {

using tests::support::at;
using tests::support::readFile;
using tests::support::sourceFile;
using tests::support::splitLines;
using tests::support::waitUntil;

// The stand-in tool: appends "<code> start <working folder>" and "<code> end" to <data>/telmic.runs;
// while <data>/hold-<code> exists it waits before it ends. Like the real job, "011" takes the user
// job requests *.JOB out of tmp.
inline void writeStandInTool(const std::string& dataFolder) {
  const std::string program = dataFolder + "/sys/telmic";
  tests::support::writeFile(program,
                            "#!/bin/sh\n"
                            "echo \"$1 start $(pwd)\" >> \"" +
                                dataFolder +
                                "/telmic.runs\"\n"
                                "while [ -e \"" +
                                dataFolder +
                                "/hold-$1\" ]; do sleep 0.05; done\n"
                                "if [ \"$1\" = 011 ]; then rm -f \"" +
                                dataFolder +
                                "/tmp/\"*.JOB; fi\n"
                                "echo \"$1 end\" >> \"" +
                                dataFolder + "/telmic.runs\"\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

// What an outside reader printed, one line each; its error output follows when it failed.
inline std::vector<std::string> readerLines(const std::vector<std::string>& argv) {
  return splitLines(tests::support::outputOf(argv));
}

// Journal records as python3-dbf reads them: the field list, then one line per live record.
inline std::vector<std::string> journalRecords(const std::string& dbfPath) {
  return readerLines({"/usr/bin/python3", "-W", "ignore", sourceFile("service/testdata/journal_dump.py"), dbfPath});
}

// Every record, deleted ones after a "*".
inline std::vector<std::string> journalAllRecords(const std::string& dbfPath) {
  return readerLines(
      {"/usr/bin/python3", "-W", "ignore", sourceFile("service/testdata/journal_dump.py"), dbfPath, "--all"});
}

// A tag of a CDX as Perl's XBase reads it: "key<TAB>recno" lines in key order (the dump script's
// further arguments after the tag's name).
inline std::vector<std::string> cdxTag(const std::string& cdxPath, std::vector<std::string> tagArguments) {
  std::vector<std::string> argv = {"/usr/bin/perl", sourceFile("service/testdata/cdx_tag_dump.pl"), cdxPath};
  argv.insert(argv.end(), tagArguments.begin(), tagArguments.end());
  return readerLines(argv);
}

// The "type" tag of a journal's CDX.
inline std::vector<std::string> journalTypeTag(const std::string& cdxPath) { return cdxTag(cdxPath, {"type"}); }

// The records of any table as python3-dbf reads them (service/testdata/dbf_dump.py), in its code page
// when one is given.
inline std::vector<std::string> tableRecords(const std::string& dbfPath, const std::string& codePage = {}) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-W", "ignore", sourceFile("service/testdata/dbf_dump.py"),
                                   dbfPath};
  if (!codePage.empty()) argv.push_back(codePage);
  return readerLines(argv);
}

// A service state on a test clock over <tmp>/data (INI, scan folder tmp, journal folder dat, the
// stand-in tool), with the calling thread under the service's error handler.
class ServiceFixture {
 public:
  explicit ServiceFixture(const std::string& start, const std::string& ini = "[FAX]\r\nIDNR=1\r\n") : clock(at(start)) {
    data = folder.path() + "/data";
    std::filesystem::create_directories(data + "/tmp");
    std::filesystem::create_directories(data + "/dat");
    std::filesystem::create_directories(folder.path() + "/locks");
    ::setenv("KORVAN_LOCKDIR", (folder.path() + "/locks").c_str(), 1);
    writeIni(ini);
    writeStandInTool(data);
    state = std::make_unique<ServiceState>(data, "korvan", "korvan", clock);
    state->dataFolder = data;
    state->scanFolder = data + "/tmp";
    state->journalFolder = data + "/dat";
    state->installationId = "0042";
    state->liveCoreThreads = 1;  // errors end the test's body, never the test program
    ERRORSYS(*state, ThreadRole::kScanner);
  }

  ~ServiceFixture() {
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
      if (entry.path().filename().string().rfind("hold-", 0) == 0) {
        std::filesystem::remove(entry.path());
      }
    }
    waitIdle();
  }

  void writeIni(const std::string& text) const { write(data + "/korvan.ini", text); }

  static void write(const std::string& path, const std::string& text) { tests::support::writeFile(path, text); }

  // A job file in the scan folder, with a modification time in the past so that it counts as complete.
  std::string jobFile(const std::string& name, const std::string& text) const {
    const std::string path = data + "/tmp/" + name;
    write(path, text);
    return path;
  }

  // Lets a span pass on the clock's steady reading alone (a job file's settle time): its local time
  // stays, so that what is entered afterwards carries the time the test began at.
  void elapse(std::chrono::milliseconds span) {
    const platform::clock::DateTime shown = clock.now();
    clock.advance(span);
    clock.set(shown);
  }

  void hold(const std::string& code) const { write(data + "/hold-" + code, ""); }
  void release(const std::string& code) const { std::filesystem::remove(data + "/hold-" + code); }

  // Lines of the stand-in's record.
  std::vector<std::string> runs() const { return splitLines(readFile(data + "/telmic.runs")); }
  // Codes the stand-in was started with, in order.
  std::vector<std::string> startedCodes() const {
    std::vector<std::string> codes;
    for (const std::string& line : runs()) {
      if (line.find(" start") == 3) {
        codes.push_back(line.substr(0, 3));
      }
    }
    return codes;
  }

  // Waits until no runner slot is busy.
  void waitIdle() const {
    for (auto& slot : state->slots) {
      slot.join();
    }
  }

  std::string traceLog() const { return readFile(data + "/korvan.deb"); }
  std::string resultLog() const { return readFile(data + "/korvan.log"); }
  std::string ini() const { return readFile(data + "/korvan.ini"); }
  std::string journal(int year) const { return data + "/dat/buch" + std::to_string(year) + ".dbf"; }
  bool exists(const std::string& relative) const { return std::filesystem::exists(data + "/" + relative); }

  tests::support::TestFolder folder;
  platform::clock::TestClock clock;
  std::string data;
  std::unique_ptr<ServiceState> state;
};

// The texts of a trace log's entries (without date, time and job column).
inline std::vector<std::string> traceTexts(const std::string& log) {
  return tests::support::logTexts(log, tests::support::kDateColumns + tests::support::kJobColumn);
}

// The texts of the result log's entries (without date and time).
inline std::vector<std::string> resultTexts(const std::string& log) {
  std::vector<std::string> texts;
  for (std::string& line : splitLines(log)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    texts.push_back(line.size() >= 18 ? line.substr(18) : line);
  }
  return texts;
}

inline int countOf(const std::vector<std::string>& texts, const std::string& text) {
  int n = 0;
  for (const std::string& t : texts) {
    n += t == text ? 1 : 0;
  }
  return n;
}

}  // namespace service::testing
