// The settings of one tool run. MAIN sets them at the start and every job reads them; one change comes
// later: job 017 of installation 0032 goes on with its second data set half way, moving CDAT1 (and the
// table folders with it) once its steps on the first are done.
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
