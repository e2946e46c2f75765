// Routes 1 and 2: a fax handed to an outside fax program through the fax folder (<idnr8>.SFF or .TIF
// with <idnr8>.FAX), and withdrawn again when the program does not take it up.
#include <string>

#include "platform/file/file.h"
#include "platform/path/path.h"
#include "tool/logs.h"
#include "tool/run_settings.h"
#include "tool/sendqueue/journal.h"
#include "tool/sendqueue/sendqueue.h"
#include "tool/tool_paths.h"

namespace tool::sendqueue {

using platform::dbf::Table;

namespace {

std::string faxFile(const Table& buch, std::string_view extension) {
  return toolPath(runSettings().CPATH + "/FAX/" + idnr8(buch) + std::string(extension));
}

bool present(const std::string& path) { return platform::path::exists(path); }

// The document goes into the fax folder under the entry's number, complete before its name appears,
// then the order file <idnr8>.FAX that the outside program waits for.
bool handOver(const Table& buch, std::string_view file, std::string_view extension, std::string_view number,
              std::string_view subject) {
  const std::string source = toolPath(file);
  if (!present(source)) return false;
  const std::optional<std::string> document = platform::file::readAll(source);
  const std::string target = faxFile(buch, extension);
  if (!document || !platform::file::replace(target, *document)) return false;
  platform::file::removeFile(source);
  if (!present(target)) return false;
  std::string order(number);
  order += "\r\n";
  order += subject;
  order += "\r\n";
  return platform::file::replace(faxFile(buch, ".FAX"), order);
}

}  // namespace

std::string divaResetMarker() {
  // <DAT1>/EXTRA/korvan/sys/telmic -> <DAT1>/EXTRA/DIVAFAX/DIVAFAX.OFF
  const std::string programFolder = platform::path::folderOf(runSettings().programFile);
  const std::string twoAbove = platform::path::folderOf(platform::path::folderOf(programFolder));
  return toolPath(twoAbove + "/DIVAFAX/DIVAFAX.OFF");
}

bool DIVASENDFAX(Table& buch, std::string_view file, std::string_view number, std::string_view subject) {
  return handOver(buch, file, ".SFF", number, subject);
}

bool OPENSENDFAX(Table& buch, std::string_view file, std::string_view number, std::string_view subject) {
  return handOver(buch, file, ".TIF", number, subject);
}

bool DIVADELEFAX(Table& buch) {
  const std::string marker = divaResetMarker();
  if (present(marker)) {
    // The reset asked for earlier was not taken up: the hand-over is withdrawn.
    DEBBUCH("ERROR DIVAFAX RESET");
    const std::string files[] = {marker, faxFile(buch, ".SFF"), faxFile(buch, ".FAX")};
    for (const std::string& f : files) platform::file::removeFile(f);
    for (const std::string& f : files) {
      if (present(f)) return false;
    }
    return true;
  }
  DEBBUCH("DIVAFAX RESET");
  platform::file::replace(marker, "");
  return false;
}

bool OPENDELEFAX(Table& buch) {
  const std::string tif = faxFile(buch, ".TIF");
  const std::string order = faxFile(buch, ".FAX");
  if (!present(tif) && !present(order)) return true;
  platform::file::removeFile(tif);
  platform::file::removeFile(order);
  platform::file::removeFile(faxFile(buch, ".$$$"));
  return false;
}

bool OPENTESTFAX(Table& buch) {
  return !present(faxFile(buch, ".$$$")) && !present(faxFile(buch, ".TIF")) && !present(faxFile(buch, ".FAX"));
}

}  // namespace tool::sendqueue
