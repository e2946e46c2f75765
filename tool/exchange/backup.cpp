#include <cstdio>
#include <vector>

#include "base/codepage.h"
#include "platform/clock/clock.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "platform/zip/zip.h"
#include "tool/exchange/exchange.h"
#include "tool/logs.h"
#include "tool/office_table.h"
#include "tool/run_settings.h"
#include "tool/settings_file.h"
#include "tool/tool_paths.h"

namespace tool::exchange {

namespace {

// By the day of the week of base::Date (1 = Sunday).
const char* const kWeekdays[] = {"so", "mo", "di", "mi", "do", "fr", "sa"};
const char* const kMonths[] = {"januar", "februar", "m\x84rz",   "april",   "mai",      "juni",
                               "juli",   "august",  "september", "oktober", "november", "dezember"};

std::string twoDigits(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// The archive on disk: its folder as found (any case), its name in the file system's UTF-8, or a case
// variant of it that is there already.
std::string archivePath(const std::string& folder, const std::string& name) {
  return platform::path::resolve(platform::path::join(toolPath(folder), base::cp850ToUtf8(name)));
}

// Every file of a folder, hidden ones included; subfolders are not entered.
void addFilesOf(const std::string& folder, std::vector<std::string>& files) {
  const std::string onDisk = toolPath(folder);
  for (const std::string& name : platform::path::listFiles(onDisk, "*")) {
    files.push_back(platform::path::join(onDisk, name));
  }
}

}  // namespace

int isoWeek(base::Date day) {
  const int isoWeekday = (day.weekday() + 5) % 7 + 1;  // Monday 1 .. Sunday 7
  // The week belongs to the year of its Thursday and is counted from that year's first Thursday.
  const base::Date thursday = base::addDays(day, 4 - isoWeekday);
  const int dayOfYear = base::daysBetween(thursday, base::Date::fromYmd(thursday.year(), 1, 1)) + 1;
  return (dayOfYear - 1) / 7 + 1;
}

std::string backupArchiveName(base::Date day, int type) {
  const std::string weekday = kWeekdays[day.weekday() - 1];
  std::string part;
  switch (type) {
    case 1: part = day.weekday() == 1 ? "kw" + twoDigits(isoWeek(day)) : weekday; break;
    case 2: part = twoDigits(day.day()); break;
    case 3: part = day == base::endOfMonth(day) ? kMonths[day.month() - 1] : twoDigits(day.day()); break;
    case 4: part = base::dtos(day); break;
    default: part = weekday;
  }
  return "zip_" + part + ".zip";
}

bool BACKUP() {
  const RunSettings& run = runSettings();
  const std::string folder = GETINI("BACKUP", "PATH", platform::path::join(run.CPATH, "zip"));
  const int type = GETINI("BACKUP", "TYPE", 0);
  const std::string archive = archivePath(folder, backupArchiveName(tool::today(), type));
  const std::string shown = base::utf8ToCp850(archive);

  std::vector<std::string> folders;
  for (int n = 1; n <= 9; ++n) {
    const std::string digit = std::to_string(n);
    const std::string dir = GETINI("BACKUP", "DIR" + digit, "");
    if (!dir.empty()) folders.push_back(dir);
  }
  std::vector<std::string> files;
  for (const std::string& dir : folders) addFilesOf(dir, files);
  if (files.empty()) {
    // The day's name comes round again; its older archive does not outlive a day with nothing to keep.
    platform::file::removeFile(archive);
    if (!folders.empty()) LOGBUCH("Backup " + shown + " nicht erstellt");
    return false;
  }
  const std::string dataFolder = toolPath(run.CPATH);
  for (const char* name : {"korvan.deb", "korvan.log", "korvan.ini"}) {
    if (auto path = platform::path::resolveExisting(platform::path::join(dataFolder, name))) files.push_back(*path);
  }
  // Written under a temporary name: the older archive of this name goes only when the new one is whole,
  // so a failed backup leaves the last good one and the trace log in place.
  if (!platform::zip::create(archive, files, 7, platform::zip::Folders::kWith)) {
    LOGBUCH("ERROR Backup " + shown + " nicht erstellt");
    return false;
  }
  LOGBUCH("Backup " + shown + " erstellt");
  platform::file::removeFile(toolPath(platform::path::join(run.CPATH, "korvan.deb")));
  return true;
}

}  // namespace tool::exchange
