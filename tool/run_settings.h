// The settings of one tool run. MAIN sets them once; every job reads them.
#pragma once

#include <string>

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
};

const RunSettings& runSettings();
RunSettings& mutableRunSettings();

// The table search path of the run: <CDAT1>/DATEN, <CDAT1>/INDEX, <CDAT2>/DBF.
std::string tableSearchPath();

}  // namespace tool
