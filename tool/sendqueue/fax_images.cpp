// Fax images: a PDF or PostScript document converted by Ghostscript to SFF (fax G3, device cfax) or
// to TIFF G4, through the one Ghostscript runner of the programs.
#include <string>

#include "base/ascii.h"
#include "platform/file/file.h"
#include "platform/ghostscript/ghostscript.h"
#include "platform/path/path.h"
#include "tool/logs.h"
#include "tool/run_settings.h"
#include "tool/sendqueue/sendqueue.h"
#include "tool/tool_paths.h"

namespace tool::sendqueue {

namespace {

bool endsWithNoCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && base::equalsNoCase(text.substr(text.size() - end.size()), end);
}

bool convert(std::string_view input, std::string_view device, std::string_view extension) {
  const std::string output = convertedFile(input, extension);
  if (output.empty()) return false;
  platform::ghostscript::Conversion conversion;
  conversion.device = std::string(device);
  conversion.input = toolPath(input);
  conversion.output = output;
  conversion.dataFolder = toolPath(runSettings().CPATH);
  // Sent in this run and deleted; a lost page is rendered again from the journal entry.
  conversion.durability = platform::file::Durability::kScratch;
  const platform::ghostscript::Result result = platform::ghostscript::convert(conversion);
  if (result.outcome == platform::ghostscript::Outcome::kRefused) {
    refuseProgram(result.program, result.refusal);
  } else if (result.outcome == platform::ghostscript::Outcome::kTimedOut) {
    DEBBUCH("ERROR GHOSTSCRIPT TIMEOUT " + conversion.input);
  }
  if (!result.ok()) return false;
  if (runSettings().NTEST <= 1) platform::file::removeFile(conversion.input);
  return true;
}

}  // namespace

std::string convertedFile(std::string_view input, std::string_view extension) {
  // Only the extension changes: folders and name keep the case they have.
  const std::string path = toolPath(input);
  std::string_view stem;
  if (endsWithNoCase(path, ".pdf")) {
    stem = std::string_view(path).substr(0, path.size() - 4);
  } else if (endsWithNoCase(path, ".ps")) {
    stem = std::string_view(path).substr(0, path.size() - 3);
  } else {
    return {};  // the output would be the input itself
  }
  return platform::path::resolve(std::string(stem) + base::upperAscii(extension));
}

bool MAKESFF(std::string_view input) { return convert(input, "cfax", ".sff"); }

bool MAKETIF(std::string_view input) { return convert(input, "tiffg4", ".tif"); }

bool AUTOTYP(std::string_view pdf) { return runSettings().NCAPI == 2 ? MAKETIF(pdf) : MAKESFF(pdf); }

}  // namespace tool::sendqueue
