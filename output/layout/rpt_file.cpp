/*
 * Parses a semicolon-separated report layout line into a text or bitmap record. A first field
 * starting with TEXT gives an RptText, one starting with BITMAP gives an RptBitmap, and any other
 * line, or one with too few fields, gives an empty record. A text's eighth field is split again at
 * commas, and its third part must be a height code from the table, which yields the point size.
 */
#include "output/layout/rpt_file.h"

#include <array>
#include <charconv>
#include <cmath>

#include "base/ascii.h"
#include "base/xbase_number.h"

namespace output::layout {
namespace {

constexpr std::array<long, 20> kHeightCodes = {-1,  -3,  -4,  -5,  -7,  -8,  -9,  -11, -12, -13,
                                               -15, -16, -17, -19, -20, -21, -23, -24, -25, -27};

}  // namespace

// The position in the table gives the size: -1 gives 1 and -4 gives 3; a code not in the table
// gives 0, which parseRptLine turns into an empty record.
int pointsOfHeightCode(long code) {
  for (std::size_t i = 0; i < kHeightCodes.size(); ++i) {
    if (kHeightCodes[i] == code) return static_cast<int>(i + 1);
  }
  return 0;
}

// Keeps empty fields and always returns at least one, so fields[0] exists even for an empty line;
// "a;;b" gives a, an empty field and b.
std::vector<std::string> splitFields(std::string_view text, char separator) {
  std::vector<std::string> fields;
  for (;;) {
    const std::size_t at = text.find(separator);
    fields.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return fields;
    text.remove_prefix(at + 1);
  }
}

double rptNumber(std::string_view field) { return base::val(field); }

RptRecord parseRptLine(std::string_view line) {
  // A trailing CR is dropped so that CR LF lines parse the same as LF lines.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::vector<std::string> fields = splitFields(line, ';');
  if (fields[0].starts_with("TEXT")) {
    if (fields.size() < 8) return {};
    const std::vector<std::string> font = splitFields(fields[7], ',');
    if (font.size() < 3) return {};
    const double code = rptNumber(font[2]);
    // Only a whole number near the table can be a height code; a far larger one does not fit a long.
    const bool candidate = code == std::floor(code) && std::fabs(code) <= 1000;
    const int points = candidate ? pointsOfHeightCode(static_cast<long>(code)) : 0;
    if (points == 0) return {};
    RptText text;
    text.text = fields[1];
    text.x = rptNumber(fields[2]);
    text.y = rptNumber(fields[3]);
    text.face = base::trimBlanks(font[0]);
    text.points = points;
    // Underline only when a seventh font part exists and its number is above zero.
    text.underline = font.size() >= 7 && rptNumber(font[6]) > 0;
    return text;
  }
  if (fields[0].starts_with("BITMAP")) {
    if (fields.size() < 6) return {};
    return RptBitmap{fields[1], rptNumber(fields[2]), rptNumber(fields[3]), rptNumber(fields[4]), rptNumber(fields[5])};
  }
  return {};
}

}  // namespace output::layout
