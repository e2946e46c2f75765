// The settings of one tool run. loadRunSettings sets them at the start of the run and every job reads
// them. One change comes later, and only through switchToOfficeDataSet: job 017 of installation 0032
// goes on with its second data set half way, once its steps on the first are done.
#pragma once

#include <string>
#include <string_view>

namespace tool {

struct RunSettings {
  std::string CTYP = "999";    // job code exactly as passed
  std::string CPAR;            // job parameter (a file path)
  std::string CPATH;           // data folder
  std::string CDAT1;           // office application's data root
  std::string CDAT2;           // second data root
  int NTEST = 0;               // trace level
  std::string CIDNR = "0000";  // installation id
  std::string CCAPI;           // CAPI library in the program folder
  int NCAPI = 0;               // fax route
  std::string programFile;     // absolute path of this program

  bool operator==(const RunSettings&) const = default;
};

const RunSettings& runSettings();
// For loadRunSettings, switchToOfficeDataSet and the tests' set-up; jobs only read the settings.
RunSettings& mutableRunSettings();

// Sets the run settings from the program file and korvan.ini (code and parameter as passed).
void loadRunSettings(std::string_view code, std::string_view parameter, std::string_view programFile);

// Installation 0032 keeps a second data set where its data root says OFFICE in place of ZAV. Jobs 012,
// 013, 015 and 024 work on it from the start (loadRunSettings sets CDAT1 so); job 017 works on both and
// calls this between them: CDAT1 moves, and the table folders with it.
void switchToOfficeDataSet();

// The table search path of the run: <CDAT1>/DATEN, <CDAT1>/INDEX, <CDAT2>/DBF.
std::string tableSearchPath();

}  // namespace tool
