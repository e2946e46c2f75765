// Layout file lines: the height codes against their rule, and lines that cannot be drawn.
#include "output/layout/rpt_file.h"

#include <gtest/gtest.h>

#include <cmath>

namespace output::layout {
namespace {

// Each point size from 1 to 20 is turned into its code by the header's rule, and that code must
// map back to the same size.
TEST(RptFileTest, HeightCodesAreTheCharacterHeightsOfOneToTwentyPointsAt96Dpi) {
  for (int points = 1; points <= 20; ++points) {
    // 12 points give -lround(16.0) = -16, and 9 points give -lround(12.0) = -12.
    const long code = -std::lround(points * 96.0 / 72.0);
    EXPECT_EQ(pointsOfHeightCode(code), points) << code;
  }
  // -28 would be 21 points (21 * 96 / 72 = 28), which is beyond the list. -14 falls between 10
  // points (-13) and 11 points (-15), and the positive 16 shows that the sign counts.
  for (long code : {0L, -2L, -6L, -14L, -18L, -28L, 16L}) EXPECT_EQ(pointsOfHeightCode(code), 0) << code;
}

TEST(RptFileTest, LinesThatCannotBeDrawnAreSkippedAndNonNumbersCountAsZero) {
  const char* skipped[] = {
      "",
      "\r",
      "TEXT",
      "TEXT;Wort;1;2;3;4;5",           // no font description
      "TEXT;Wort;1;2;;;;Arial,0",      // too few font values
      "TEXT;Wort;1;2;;;;Arial,0,-14",  // no such height code
      "TEXT;Wort;1;2;;;;Arial,0,-16.5",
      "TEXT;Wort;1;2;;;;Arial,0,gross",
      "TEXT;Wort;1;2;;;;Arial,0,-4444444444444444444444444444",  // far beyond any height code
      "BITMAP;bild.jpg;1;2;3",
      "HLINE;1;2;3",
      "text;Wort;1;2;;;;Arial,0,-16",  // record names are upper case
      ";;;;;;;;;;",
  };
  for (const char* line : skipped) {
    // Every one of these lines must give the empty alternative, so the caller draws nothing for
    // it.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(parseRptLine(line))) << '"' << line << '"';
  }

  // A first field that begins with TEXT is read as a text record. The x field "abc" reads as 0,
  // and " 15.5 " reads as 15.5 despite its blanks. The face loses its blanks, -16 gives 12 points,
  // and the trailing carriage return does not keep the last value "1" from turning underline on.
  const RptRecord text = parseRptLine("TEXTZEILE;Summe: 12;abc; 15.5 ;;;;  Times New Roman ,0,-16,0,400,0,1\r");
  ASSERT_TRUE(std::holds_alternative<RptText>(text));
  const RptText& t = std::get<RptText>(text);
  EXPECT_EQ(t.text, "Summe: 12");
  EXPECT_EQ(t.x, 0);
  EXPECT_EQ(t.y, 15.5);
  EXPECT_EQ(t.face, "Times New Roman");
  EXPECT_EQ(t.points, 12);
  EXPECT_TRUE(t.underline);
  // Underline stays off when the seventh font value is missing or 0.
  EXPECT_FALSE(std::get<RptText>(parseRptLine("TEXT;a;1;2;;;;Arial,0,-16,0,400,0")).underline);
  EXPECT_FALSE(std::get<RptText>(parseRptLine("TEXT;a;1;2;;;;Arial,0,-16,0,400,0,0")).underline);

  // The y1 field "x" reads as 0, and any field after the height is ignored.
  const RptRecord bitmap = parseRptLine("BITMAP;C:\\Formulare\\brief.bmp;77;x;1540;2156;rest");
  ASSERT_TRUE(std::holds_alternative<RptBitmap>(bitmap));
  const RptBitmap& b = std::get<RptBitmap>(bitmap);
  EXPECT_EQ(b.file, "C:\\Formulare\\brief.bmp");
  EXPECT_EQ((std::vector<double>{b.x1, b.y1, b.x2, b.y2}), (std::vector<double>{77, 0, 1540, 2156}));
}

}  // namespace
}  // namespace output::layout
