/*
 * Converts a PDF into an SFF fax file of the same name through the Ghostscript runner, and deletes
 * the PDF only after the runner reports success.
 */
#include "output/layout/pdf2sff.h"

#include "base/ascii.h"
#include "platform/file/file.h"
#include "platform/ghostscript/ghostscript.h"
#include "platform/path/path.h"

namespace output::layout {

std::string sffNameOf(std::string_view pdfFile) {
  const std::string name = platform::path::toSlashes(pdfFile);
  // The suffix test ignores case and needs a name longer than the suffix: "Brief.PDF" gives
  // "Brief.sff", while ".pdf" alone gives ".pdf.sff".
  const bool pdf = name.size() > 4 && base::equalsNoCase(std::string_view(name).substr(name.size() - 4), ".pdf");
  return (pdf ? name.substr(0, name.size() - 4) : name) + ".sff";
}

bool PDF2SFF(std::string_view pdfFile, std::string_view dataFolder) {
  const std::string pdf = platform::path::resolve(pdfFile);
  const platform::ghostscript::Result result =
      platform::ghostscript::convert({"cfax", pdf, sffNameOf(pdf), std::string(dataFolder)});
  if (!result.ok()) return false;
  platform::file::removeFile(pdf);
  return true;
}

}  // namespace output::layout
