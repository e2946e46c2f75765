// The page output layer: TPRINT with its PDF (TPDFINFO) and printer (TGDIINFO) targets, Code 39 bars,
// PDF2SFF, and FILETOSTR (the PDF writer's one whole-file reader, offered to the programs from here).
#pragma once

#include "output/layout/code39.h"
#include "output/layout/pdf2sff.h"
#include "output/layout/target_info.h"
#include "output/layout/tprint.h"
#include "output/pdf/text_helpers.h"

namespace output::layout {

using output::pdf::FILETOSTR;

}  // namespace output::layout
