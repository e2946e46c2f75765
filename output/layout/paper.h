// The paper codes of the page output layer: device-mode values, page extent and row grid.
#pragma once

namespace output::layout {

struct PaperCode {
  long paperSize;     // 9 A4, 40 German standard fanfold, 11 A5
  long orientation;   // 1 portrait, 2 landscape
  long quality;       // -4 high, -1 draft, 0 left as it is
  bool mediaType;     // the media type is set when one is asked for
  double xmax, ymax;  // page extent down and across, mm
  int rows, columns;  // row grid
  bool small;         // the narrow grid: 7-point text
};

// Codes 1 to 6; any other code is taken as 1 (A4 portrait, 70 x 80), so that no page is printed
// without a grid.
const PaperCode& paperCode(int code);

}  // namespace output::layout
