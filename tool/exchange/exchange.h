// The partner data exchange jobs of the tool that are built so far: the backup of job "001" and the
// support upload of user request "06".
//
//   BACKUP   job "001": the folders [BACKUP] DIR1 to DIR9 with the logs and korvan.ini into one zip
//            archive in [BACKUP] PATH, named by the rotation of [BACKUP] TYPE
//   DIR2FTP  request "06": one folder as <IDNR>.ZIP to the support server of [SUPPORT]
#pragma once

#include <string>
#include <string_view>

#include "base/date.h"

namespace tool::exchange {

// --- backup ---
bool BACKUP();
// The archive's file name for a day under a rotation scheme ("zip_mo.zip", "zip_kw03.zip",
// "zip_m\x84rz.zip" ...), lower case, in code page 850.
std::string backupArchiveName(base::Date day, int type);
// The ISO 8601 week number of a day (1 to 53).
int isoWeek(base::Date day);

// --- support upload ---
// folder: as the request gives it, ending with the folder separator; the file pattern is put right
// after it.
bool DIR2FTP(std::string_view folder);

}  // namespace tool::exchange
