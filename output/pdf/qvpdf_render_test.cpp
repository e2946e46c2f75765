// Marks and boxes as rendered pixels (pdftoppm): reverse text is white on black and the text after
// it black again, underline draws a bar under the text, boxes fill and frame, "R" boxes draw nothing.
#include "output/pdf/qvpdf.h"
#include "tests/support/pdf_reader.h"
#include "tests/support/test_folder.h"

namespace output::pdf {
namespace {

using namespace tests::support;

constexpr int kDpi = 144;
constexpr double kMm = 72.0 / 25.4;

// Darkest and lightest pixel in a rectangle given in points from the top-left corner.
std::pair<int, int> range(const GreyImage& img, double x0, double y0, double x1, double y1) {
  int lo = 255, hi = 0;
  for (int y = static_cast<int>(y0 * kDpi / 72); y <= static_cast<int>(y1 * kDpi / 72); ++y) {
    for (int x = static_cast<int>(x0 * kDpi / 72); x <= static_cast<int>(x1 * kDpi / 72); ++x) {
      lo = std::min(lo, img.at(x, y));
      hi = std::max(hi, img.at(x, y));
    }
  }
  return {lo, hi};
}

TEST(Render, ReverseUnderlineAndTextAfterThem) {
  TestFolder dir;
  std::string pdf = dir.file("marks.pdf");
  double reverseX = 0, underX = 0, plainX = 0;
  {
    QVPDF doc(pdf);
    doc.NewPage("A4", "P", 6, "Courier", 0, 24);
    reverseX = doc.M2X(20);
    doc.AtSay(doc.Reverse("XXXX"), 30, 20, "M");
    underX = reverseX;
    doc.AtSay(doc.UnderLine("under"), 60, 20, "M");
    plainX = reverseX;
    doc.AtSay("IIII", 90, 20, "M");
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  GreyImage img = render(dir, pdf, 1, kDpi);
  ASSERT_GT(img.width, 0);
  const double w = 4 * 14.4;  // four Courier characters at 24 points
  // Reverse: the box from 2 points below the baseline to size - 2 above it is black around white text.
  double base = 30 * kMm;
  auto [boxLo, boxHi] = range(img, reverseX + 1, base - 20, reverseX + w, base + 1);
  EXPECT_LT(boxLo, 40);
  EXPECT_GT(boxHi, 200);  // white letters inside the black box
  EXPECT_LT(range(img, reverseX + 0.5, base + 0.5, reverseX + 2, base + 1.5).second, 60);  // box edge: all black
  // Underline: a bar 0.5 to 1 point below the baseline under the whole text.
  double underBase = 60 * kMm;
  EXPECT_LT(range(img, underX + 2, underBase + 0.6, underX + 5 * 14.4 - 2, underBase + 0.9).second, 100);
  EXPECT_GT(range(img, underX + 2, underBase + 3, underX + 5 * 14.4 - 2, underBase + 5).first, 200);
  // The text after reverse text is black again.
  double plainBase = 90 * kMm;
  EXPECT_LT(range(img, plainX, plainBase - 15, plainX + w, plainBase).first, 40);
}

TEST(Render, BoxesShadeAndFrame) {
  TestFolder dir;
  std::string pdf = dir.file("boxes.pdf");
  {
    QVPDF doc(pdf);
    doc.NewPage();
    doc.Box(10, 10, 20, 50, 0.5, 10);         // mm: 10 % grey with a 0.5 mm frame
    doc.Box(40, 10, 60, 50, 0, 0, "R");       // rows: nothing
    doc.Box(400, 100, 500, 200, 3, 50, "D");  // points: half grey, 3 point frame
    doc.Box1(600, 100, 650, 200, 2, std::string("\0\0\0", 3), std::string("\xFF\xFF\xFF", 3));
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  GreyImage img = render(dir, pdf, 1, kDpi);
  ASSERT_GT(img.width, 0);
  // Inside the mm box (shifted 0.5 mm right): light grey; its frame: black.
  int inside = img.atPoints(30.5 * kMm, 15 * kMm, kDpi);
  EXPECT_NEAR(230, inside, 8);
  EXPECT_LT(img.atPoints(30.5 * kMm, 10.2 * kMm, kDpi), 60);  // top edge
  EXPECT_LT(img.atPoints(10.7 * kMm, 15 * kMm, kDpi), 60);    // left edge
  EXPECT_LT(img.atPoints(50.3 * kMm, 15 * kMm, kDpi), 60);    // right edge
  EXPECT_LT(img.atPoints(30.5 * kMm, 19.8 * kMm, kDpi), 60);  // bottom edge
  // The row box is not drawn.
  EXPECT_EQ(255, range(img, 10 * kMm, 40 * kMm, 50 * kMm, 60 * kMm).first);
  // Points box: half grey inside, black frame.
  EXPECT_NEAR(128, img.atPoints(150, 450, kDpi), 8);
  EXPECT_LT(img.atPoints(101, 450, kDpi), 60);
  // Box1: stroked black outline, white inside.
  EXPECT_EQ(255, img.atPoints(150, 625, kDpi));
  EXPECT_LT(range(img, 99, 599, 102, 651).first, 60);
}

}  // namespace
}  // namespace output::pdf
