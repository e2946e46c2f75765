// Page layout files (".rpt"): text lines split at ';' into fields (no quoting), the first field naming
// the record. "TEXT" places a text in a font, "BITMAP" a picture; "HLINE" and everything else draw
// nothing. Coordinates are in units of 1/7.7 mm. The files come from a Windows layout tool: their
// texts are in the Windows code page.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace output::layout {

inline constexpr double kRptUnitsPerMm = 7.7;

// TEXT;text;x;y;;;;face,?,height code,?,?,?,underline
struct RptText {
  std::string text;  // as in the file
  double x = 0, y = 0;
  std::string face;
  int points = 0;  // from the height code
  bool underline = false;
};

// BITMAP;file;x1;y1;x2;y2: the picture at (x1, y1) with the width x2 and the height y2.
struct RptBitmap {
  std::string file;  // as in the file
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Nothing to draw: HLINE, an unknown record, or a line that cannot be drawn (too few fields or font
// values, a height code outside the list).
using RptRecord = std::variant<std::monostate, RptText, RptBitmap>;

RptRecord parseRptLine(std::string_view line);

// The character heights of 1 to 20 points at 96 dots per inch (-round(points * 96 / 72)): the point
// size of a height code, 0 when it is none of them.
int pointsOfHeightCode(long code);

// The fields between the separators, always one more than there are separators.
std::vector<std::string> splitFields(std::string_view text, char separator);

// A number at the start of the field (blanks around it allowed); 0 when the field holds none.
double rptNumber(std::string_view field);

}  // namespace output::layout
