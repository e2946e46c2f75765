// PDF2SFF: a PDF document as an SFF fax file beside it, through the Ghostscript runner.
#pragma once

#include <string>
#include <string_view>

namespace output::layout {

// Makes <pdf file less its ".pdf">.sff with Ghostscript (device cfax, A4) of the data folder (see
// platform/ghostscript) and deletes the PDF once the SFF file is made. True when it was made.
bool PDF2SFF(std::string_view pdfFile, std::string_view dataFolder = ".");

// The SFF file that PDF2SFF makes of a PDF file.
std::string sffNameOf(std::string_view pdfFile);

}  // namespace output::layout
