// The page output layer: TPRINT with its PDF (TPDFINFO) and printer (TGDIINFO) targets, Code 39 bars,
// PDF2SFF, and FILETOSTR (the programs' one whole-file reader, offered to the programs from here too).
#pragma once

#include "common/file_text.h"
#include "output/layout/code39.h"
#include "output/layout/pdf2sff.h"
#include "output/layout/target_info.h"
#include "output/layout/tprint.h"

namespace output::layout {

using common::FILETOSTR;

}  // namespace output::layout
