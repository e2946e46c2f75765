// Fixtures for the service's tests: an installation in a temporary folder (program folder with a copy
// of the real program, data folder, lock folder, stop command) and helpers to run the program there.
// For tests only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ini/ini.h"
#include "platform/process/process.h"
#include "tests/support/files.h"
#include "tests/support/project.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait.h"

namespace service::testing {

using tests::support::readFile;
using tests::support::waitUntil;

inline bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Lines of a log without their CR LF.
inline std::vector<std::string> logLines(const std::string& path) { return tests::support::splitLines(readFile(path)); }

// The texts of a log's entries (without date, time and, in the trace log, the job column).
inline std::vector<std::string> logTexts(const std::string& path, bool trace) {
  return tests::support::logTexts(readFile(path),
                                  tests::support::kDateColumns + (trace ? tests::support::kJobColumn : 0));
}

inline std::string programBinary() { return tests::support::buildFile("service/korvan"); }

// An installation: <root>/prog/korvan with korvan.ini beside it naming <root>/data, the data folder
// with its korvan.ini, a lock folder and a stop command that appends a line to <root>/stop.log.
class Installation {
 public:
  Installation() {
    prog = folder.path() + "/prog";
    data = folder.path() + "/data";
    std::filesystem::create_directories(prog);
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(folder.path() + "/locks");
    std::filesystem::copy_file(programBinary(), prog + "/korvan");
    std::filesystem::permissions(prog + "/korvan", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    ::setenv("KORVAN_LOCKDIR", (folder.path() + "/locks").c_str(), 1);
    ::setenv("KORVAN_STOP_COMMAND", ("echo stop >> " + folder.path() + "/stop.log").c_str(), 1);
    ::unsetenv("KORVAN_FAKE_CLOCK");
    ::setenv("CUPS_SERVER", (folder.path() + "/no-spooler.sock").c_str(), 1);
    writeProgramIni("[SYSTEM]\r\nPATH=" + data + "\r\n");
    writeDataIni("[SYSTEM]\r\nIDNR=0042\r\n");
  }

  // The program copy in the data folder, needed when the program runs from another folder.
  void copyProgramToData() const { std::filesystem::copy_file(programBinary(), data + "/korvan"); }

  void writeProgramIni(const std::string& text) const { write(prog + "/korvan.ini", text); }
  void writeDataIni(const std::string& text) const { write(data + "/korvan.ini", text); }

  // A fake clock for the program: "YYYY-MM-DD hh:mm:ss [speed]".
  void setClock(const std::string& line) const {
    const std::string file = folder.path() + "/clock";
    write(file, line + "\n");
    ::setenv("KORVAN_FAKE_CLOCK", file.c_str(), 1);
  }

  static void write(const std::string& path, const std::string& text) { tests::support::writeFile(path, text); }

  std::string resultLog() const { return readFile(data + "/korvan.log"); }
  std::string traceLog() const { return readFile(data + "/korvan.deb"); }
  std::string stopLog() const { return readFile(folder.path() + "/stop.log"); }
  bool exists(const std::string& path) const { return std::filesystem::exists(path); }

  // Starts the program at path (default: the copy in the program folder). What it writes on standard
  // error is appended to <root>/stderr.log.
  platform::process::Child start(const std::string& program = {}) const {
    platform::process::StartOptions options;
    options.workingFolder = folder.path();
    options.hidden = false;
    return platform::process::Child::start(
        {"/bin/sh", "-c", "exec \"$0\" 2>>\"$1\"", program.empty() ? prog + "/korvan" : program, stderrFile()},
        options);
  }
  std::string stderrFile() const { return folder.path() + "/stderr.log"; }
  std::string stderrText() const { return readFile(stderrFile()); }

  // Waits for the program's end and answers its exit code (-1 when it did not end in time).
  static int waitEnd(platform::process::Child& child) {
    return child.waitFor(std::chrono::seconds(60)) ? child.exitCode() : -1;
  }

  // Waits until the program has logged its start line and counted the start.
  bool waitStarted() const {
    return waitUntil([&] {
      return contains(resultLog(), "START 2.09") &&
             platform::ini::readValue(data + "/korvan.ini", "ERROR", "DATE").has_value();
    });
  }

  tests::support::TestFolder folder;
  std::string prog;
  std::string data;
};

}  // namespace service::testing
