// Fixtures for the scanner's, timer's and runner's tests: a service state on a test clock over a data
// folder in a temporary folder, with a recording stand-in for the tool at sys/telmic, and readers of
// the send journal (python3-dbf, Perl's XBase). For tests only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/date.h"
#include "platform/clock/clock.h"
#include "platform/path/test_folder.h"
#include "platform/process/process.h"
#include "service/error.h"
#include "service/state.h"

namespace service::testing {

inline platform::clock::DateTime at(const std::string& text) {
  platform::clock::DateTime t;
  EXPECT_TRUE(platform::clock::parseDateTime(text, t)) << text;
  return t;
}

inline std::string sourceFile(const std::string& relative) {
  const char* dir = std::getenv("KORVAN_SOURCE_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/" + relative;
}

// Output of a command line (its standard output), or "<failed>" with the exit code.
inline std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return "<failed>";
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, n);
  }
  const int rc = ::pclose(pipe);
  return rc == 0 ? out : "<failed " + std::to_string(rc) + ">" + out;
}

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(line);
  }
  return lines;
}

// The stand-in tool: appends "<code> start <working folder>" and "<code> end" to <data>/telmic.runs;
// while <data>/hold-<code> exists it waits before it ends. Like the real job, "011" takes the user
// job requests *.JOB out of tmp.
inline void writeStandInTool(const std::string& dataFolder) {
  const std::string program = dataFolder + "/sys/telmic";
  std::filesystem::create_directories(dataFolder + "/sys");
  std::ofstream(program, std::ios::binary | std::ios::trunc)
      << "#!/bin/sh\n"
         "echo \"$1 start $(pwd)\" >> \"" << dataFolder << "/telmic.runs\"\n"
         "while [ -e \"" << dataFolder << "/hold-$1\" ]; do sleep 0.05; done\n"
         "if [ \"$1\" = 011 ]; then rm -f \"" << dataFolder << "/tmp/\"*.JOB; fi\n"
         "echo \"$1 end\" >> \"" << dataFolder << "/telmic.runs\"\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

// Journal records as python3-dbf reads them: the field list, then one line per live record.
inline std::vector<std::string> journalRecords(const std::string& dbfPath) {
  return splitLines(commandOutput("/usr/bin/python3 -W ignore " + sourceFile("service/testdata/journal_dump.py") +
                                  " '" + dbfPath + "' 2>&1"));
}

// Every record, deleted ones after a "*".
inline std::vector<std::string> journalAllRecords(const std::string& dbfPath) {
  return splitLines(commandOutput("/usr/bin/python3 -W ignore " + sourceFile("service/testdata/journal_dump.py") +
                                  " '" + dbfPath + "' --all 2>&1"));
}

// The "type" tag of a journal's CDX as Perl's XBase reads it: "key<TAB>recno" lines in key order.
inline std::vector<std::string> journalTypeTag(const std::string& cdxPath) {
  return splitLines(commandOutput("/usr/bin/perl " + sourceFile("service/testdata/cdx_tag_dump.pl") + " '" +
                                  cdxPath + "' type 2>&1"));
}

inline bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// A service state on a test clock over <tmp>/data (INI, scan folder tmp, journal folder dat, the
// stand-in tool), with the calling thread under the service's error handler.
class ServiceFixture {
 public:
  explicit ServiceFixture(const std::string& start, const std::string& ini = "[FAX]\r\nIDNR=1\r\n")
      : clock(at(start)) {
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

  static void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

  // A job file in the scan folder, with a modification time in the past so that it counts as complete.
  std::string jobFile(const std::string& name, const std::string& text) const {
    const std::string path = data + "/tmp/" + name;
    write(path, text);
    return path;
  }

  void hold(const std::string& code) const { write(data + "/hold-" + code, ""); }
  void release(const std::string& code) const { std::filesystem::remove(data + "/hold-" + code); }

  // Lines of the stand-in's record.
  std::vector<std::string> runs() const { return splitLines(platform::path::TestFolder::read(data + "/telmic.runs")); }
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

  std::string traceLog() const { return platform::path::TestFolder::read(data + "/korvan.deb"); }
  std::string resultLog() const { return platform::path::TestFolder::read(data + "/korvan.log"); }
  std::string ini() const { return platform::path::TestFolder::read(data + "/korvan.ini"); }
  std::string journal(int year) const { return data + "/dat/buch" + std::to_string(year) + ".dbf"; }
  bool exists(const std::string& relative) const { return std::filesystem::exists(data + "/" + relative); }

  platform::path::TestFolder folder;
  platform::clock::TestClock clock;
  std::string data;
  std::unique_ptr<ServiceState> state;
};

// The texts of a log's entries (without date, time and job column).
inline std::vector<std::string> traceTexts(const std::string& log) {
  std::vector<std::string> texts;
  for (std::string& line : splitLines(log)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    texts.push_back(line.size() >= 22 ? line.substr(22) : line);
  }
  return texts;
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
