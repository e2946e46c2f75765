// The reading sheets as files: each one made from the dealer's template with its rows appended below
// the header of the table "test", stored as an Excel 97 file. LibreOffice does the work headless, one
// process for every sheet of a run, driven by a Python-UNO script of ours.
#pragma once

#include <string>
#include <vector>

#include "base/date.h"

namespace tool::meters {

struct SheetRow {
  double device = 0;
  std::string deviceText;  // code page 850
  std::string location;    // code page 850
  std::string meterText;   // code page 850
  base::Date due;
};

struct Sheet {
  std::string path;  // the target file
  std::vector<SheetRow> rows;
  bool made = false;  // set by makeSheets
};

// Makes every sheet from the template; a sheet whose file could not be made keeps made false (an
// earlier file of its name is gone either way).
void makeSheets(const std::string& templatePath, std::vector<Sheet>& sheets);

}  // namespace tool::meters
