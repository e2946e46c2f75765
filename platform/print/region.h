// Regions as the printing interface knows them: a set of whole pixels, kept as horizontal bands of
// spans (top inclusive, bottom exclusive; left inclusive, right exclusive). Ellipses, rounded corners
// and polygons are rasterised at the pixel centres, so combining regions is exact.
#pragma once

#include <utility>
#include <vector>

namespace platform::print {

struct Band {
  long top = 0, bottom = 0;
  std::vector<std::pair<long, long>> spans;  // sorted, disjoint, not touching
  bool operator==(const Band&) const = default;
};

// Combination modes: 1 intersection, 2 union, 3 exclusive or, 4 difference, 5 copy of the first.
enum class Combine { kAnd = 1, kOr = 2, kXor = 3, kDiff = 4, kCopy = 5 };

class Region {
 public:
  Region() = default;
  static Region rectangle(long left, long top, long right, long bottom);
  static Region ellipse(long left, long top, long right, long bottom);
  // Corners rounded by ellipses of that width and height.
  static Region roundRect(long left, long top, long right, long bottom, long ellipseWidth, long ellipseHeight);
  // Points as {x, y}; winding false: alternate filling.
  static Region polygon(const std::vector<std::pair<double, double>>& points, bool winding);
  static Region combine(const Region& a, const Region& b, Combine mode);

  bool empty() const { return bands_.empty(); }
  bool contains(long x, long y) const;
  const std::vector<Band>& bands() const { return bands_; }
  // Every rectangle {left, top, right, bottom}.
  std::vector<std::vector<long>> rectangles() const;
  // The bounding box {left, top, right, bottom}; zeros when empty.
  std::vector<long> bounds() const;
  Region offset(long dx, long dy) const;

 private:
  static Region fromRows(long top, const std::vector<std::vector<std::pair<long, long>>>& rows);
  void normalise();
  std::vector<Band> bands_;
};

}  // namespace platform::print
