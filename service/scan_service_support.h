// The real service in a temporary installation with the recording stand-in tool, a scan folder, a
// journal folder and an injected clock. For tests only.
#pragma once

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ini/ini.h"
#include "service/scan_test_support.h"
#include "service/test_support.h"

namespace service::testing {

// An installation whose data folder has the stand-in tool, a scan folder and a journal folder.
struct ScanInstallation : Installation {
  explicit ScanInstallation(const std::string& clock, const std::string& ini = "") {
    std::filesystem::create_directories(data + "/tmp");
    std::filesystem::create_directories(data + "/dat");
    writeStandInTool(data);
    copyProgramToData();
    writeDataIni("[SYSTEM]\r\nIDNR=0042\r\n[FAX]\r\nIDNR=1\r\n" + ini);
    setClock(clock);
  }

  std::vector<std::string> startedCodes() const {
    std::vector<std::string> codes;
    for (const std::string& line : splitLines(readFile(data + "/telmic.runs"))) {
      if (line.find(" start") == 3) {
        codes.push_back(line.substr(0, 3));
      }
    }
    std::sort(codes.begin(), codes.end());
    return codes;
  }
  // The codes in the order they started, unsorted.
  std::vector<std::string> startOrder() const {
    std::vector<std::string> codes;
    for (const std::string& line : splitLines(readFile(data + "/telmic.runs"))) {
      if (line.find(" start") == 3) {
        codes.push_back(line.substr(0, 3));
      }
    }
    return codes;
  }
  std::string iniValue(const char* section, const char* key) const {
    return platform::ini::readValue(data + "/korvan.ini", section, key).value_or("<missing>");
  }
  std::size_t journalSize(int year) const {
    const std::string path = data + "/dat/buch" + std::to_string(year) + ".dbf";
    return std::filesystem::exists(path) ? journalRecords(path).size() - 1 : 0;
  }
  void job(const std::string& name, const std::string& text) const { write(data + "/tmp/" + name, text); }
  bool has(const std::string& relative) const { return std::filesystem::exists(data + "/" + relative); }

  static void stop(platform::process::Child& child) {
    ::kill(child.pid(), SIGTERM);
    EXPECT_EQ(waitEnd(child), 0);
  }
};

}  // namespace service::testing
