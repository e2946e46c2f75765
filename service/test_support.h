// Fixtures for the service's tests: an installation in a temporary folder (program folder with a copy
// of the real program, data folder, lock folder, stop command) and helpers to run the program there.
// For tests only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini/ini.h"
#include "platform/path/test_folder.h"
#include "platform/process/process.h"

namespace service::testing {

// Waits (up to a generous limit, never asserted as a time) until the condition holds.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

inline std::string readFile(const std::string& path) { return platform::path::TestFolder::read(path); }

inline bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Lines of a log without their CR LF.
inline std::vector<std::string> logLines(const std::string& path) {
  std::vector<std::string> lines;
  const std::string text = readFile(path);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The texts of a log's entries (without date, time and job column).
inline std::vector<std::string> logTexts(const std::string& path, bool trace) {
  std::vector<std::string> texts;
  const std::size_t prefix = trace ? 22 : 18;
  for (const std::string& line : logLines(path)) {
    texts.push_back(line.size() >= prefix ? line.substr(prefix) : line);
  }
  return texts;
}

inline std::string programBinary() {
  const char* dir = std::getenv("KORVAN_BINARY_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/service/korvan";
}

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

  static void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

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

  platform::path::TestFolder folder;
  std::string prog;
  std::string data;
};

}  // namespace service::testing
