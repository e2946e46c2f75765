/*
 * Turns an .XLS spreadsheet into a CSV file beside it. XLS2CSV resolves the path with toolPath and
 * rejects names without the extension. It derives the target by swapping the extension and clears
 * any old target. convertWithLibreOffice then runs soffice in a ScratchFolder with its own profile
 * and output folder. It reads the one CSV made, converts it with kUtf8ToOem and writes the target
 * through replace. The source is deleted only after that succeeds, and every path returns true,
 * reporting failures as DEBBUCH trace lines.
 */
#include "tool/xls_to_csv.h"

#include <filesystem>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "platform/process/process.h"
#include "tool/convert.h"
#include "tool/logs.h"
#include "tool/scratch_folder.h"
#include "tool/tool_paths.h"

namespace tool {

namespace {

// size > 4 rejects a bare ".XLS" that has no base name. The upper-case compare holds because
// callers pass a toolFileName result.
bool endsWithXls(const std::string& name) { return name.size() > 4 && name.compare(name.size() - 4, 4, ".XLS") == 0; }

// Converts source to the CSV target; false on any failure (the target is then not written).
bool convertWithLibreOffice(const std::string& source, const std::string& target) {
  ScratchFolder scratch;
  if (!scratch.ok()) return false;
  const std::string outFolder = scratch.path() + "/out";
  std::error_code ec;
  std::filesystem::create_directory(outFolder, ec);
  if (ec) return false;
  // Comma separated, double quotes only where needed, UTF-8 (converted to code page 850 below), cell
  // contents as shown.
  const std::vector<std::string> argv = {
      "soffice",      "-env:UserInstallation=" + fileUrl(scratch.path() + "/profile"),
      "--headless",   "--norestore",
      "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false",
      "--outdir",     outFolder,
      source,
  };
  platform::process::StartOptions options;
  options.workingFolder = scratch.path();
  if (platform::process::run(argv, options) != 0) return false;
  const std::vector<std::string> made = platform::path::listFiles(outFolder, "*.csv");
  // Zero files means soffice exited 0 yet made nothing. More than one file could not be matched to
  // the source.
  if (made.size() != 1) return false;
  const auto utf8 = platform::file::readAll(outFolder + "/" + made[0]);
  // The target is written only when the CSV was read.
  return utf8 && platform::file::replace(target, convertText(*utf8, kUtf8ToOem));
}

}  // namespace

bool XLS2CSV(std::string_view file) {
  const std::string name(file);
  const std::string source = toolPath(file);
  const std::string folder = platform::path::folderOf(source);
  // Example: "/r/lists/prices.xls" with "/r/Lists/Prices.xls" on disk gives sourceName
  // "PRICES.XLS" and the target name "PRICES.CSV". toolPath maps that target to an existing
  // "prices.csv" if there is one.
  const std::string sourceName = toolFileName(platform::path::fileNameOf(source));
  if (!endsWithXls(sourceName)) {
    // No distinct target: the spreadsheet itself would be replaced.
    DEBBUCH("ERROR FILE " + name);
    return true;
  }
  const std::string target =
      toolPath(platform::path::join(folder, sourceName.substr(0, sourceName.size() - 4) + ".CSV"));
  if (!platform::path::exists(source) || platform::path::isFolder(source)) {
    DEBBUCH("ERROR FILE " + name);
    return true;
  }
  // Any old target is removed before converting. If it cannot be removed, the run stops with the
  // source untouched.
  if (platform::path::exists(target)) {
    platform::file::removeFile(target);
    if (platform::path::exists(target)) {
      DEBBUCH("ERROR FILE " + target);
      return true;
    }
  }
  // Short-circuit: the source is removed only after a successful conversion. A failed removal of
  // the source leaves both files and traces the same line as a failed conversion.
  if (!convertWithLibreOffice(source, target) || !platform::file::removeFile(source)) {
    DEBBUCH("ERROR EXCEL XLS -> CSV");
  }
  return true;
}

}  // namespace tool
