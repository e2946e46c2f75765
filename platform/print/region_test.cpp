// Regions: rasterised shapes and exact combination.
#include "platform/print/region.h"

#include <gtest/gtest.h>

namespace platform::print {
namespace {

// Counts pixels by summing width times height of every rectangle; bands and spans do not overlap,
// so none is counted twice.
long area(const Region& r) {
  long total = 0;
  for (const auto& x : r.rectangles()) total += (x[2] - x[0]) * (x[3] - x[1]);
  return total;
}

TEST(Region, CombinesExactly) {
  const Region a = Region::rectangle(0, 0, 10, 10);
  const Region b = Region::rectangle(5, 5, 15, 15);
  // With a = [0,10)² and b = [5,15)²: intersection 5·5 = 25, union 100+100−25 = 175, exclusive or
  // 175−25 = 150, difference 100−25 = 75, copy 100.
  struct Case {
    Combine mode;
    long area;
    bool in55, in22, in1212;
  } cases[] = {
      {Combine::kAnd, 25, true, false, false},  {Combine::kOr, 175, true, true, true},
      {Combine::kXor, 150, false, true, true},  {Combine::kDiff, 75, false, true, false},
      {Combine::kCopy, 100, true, true, false},
  };
  for (const Case& c : cases) {
    const Region r = Region::combine(a, b, c.mode);
    EXPECT_EQ(area(r), c.area) << static_cast<int>(c.mode);
    EXPECT_EQ(r.contains(5, 5), c.in55);
    EXPECT_EQ(r.contains(2, 2), c.in22);
    EXPECT_EQ(r.contains(12, 12), c.in1212);
  }
  // A region combined with its complement part gives it back band for band.
  const Region whole =
      Region::combine(Region::combine(a, b, Combine::kDiff), Region::combine(a, b, Combine::kAnd), Combine::kOr);
  // Holds because normalise merges equal neighbouring strips the same way for both regions.
  EXPECT_EQ(whole.bands(), a.bands());
}

TEST(Region, ShapesAreRasterisedAtPixelCentres) {
  const Region e = Region::ellipse(0, 0, 100, 50);
  EXPECT_TRUE(e.contains(50, 25));
  EXPECT_FALSE(e.contains(1, 1));
  EXPECT_FALSE(e.contains(99, 49));
  // The exact area is π·50·25 ≈ 3927; rasterising at pixel centres may differ by up to 60 pixels.
  EXPECT_NEAR(static_cast<double>(area(e)), 3.14159265 * 50 * 25, 60);
  EXPECT_EQ(e.bounds(), (std::vector<long>{0, 0, 100, 50}));

  const Region corners = Region::roundRect(0, 0, 100, 100, 40, 40);
  EXPECT_FALSE(corners.contains(0, 0));
  EXPECT_TRUE(corners.contains(50, 0));
  EXPECT_TRUE(corners.contains(0, 50));

  // A five-pointed star: its centre is outside with alternate filling, inside with winding.
  const std::vector<std::pair<double, double>> star{{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}};
  // (50, 45) lies in the star's inner pentagon, wound twice by the outline: even crossings leave
  // it out, a non-zero winding keeps it; (50, 10) lies in a point, wound once.
  EXPECT_FALSE(Region::polygon(star, false).contains(50, 45));
  EXPECT_TRUE(Region::polygon(star, true).contains(50, 45));
  EXPECT_TRUE(Region::polygon(star, false).contains(50, 10));
  EXPECT_TRUE(Region::polygon({{0, 0}, {1, 1}}, false).empty());
  EXPECT_EQ(Region::rectangle(10, 10, 0, 0).bounds(), (std::vector<long>{0, 0, 10, 10}));
}

}  // namespace
}  // namespace platform::print
