/*
 * Builds pixel regions as bands of sorted, disjoint spans and combines them exactly. Shapes are
 * rasterised row by row into one-pixel bands, which fromRows tidies and normalise merges into
 * taller bands where neighbouring rows have equal spans. combine cuts both regions at every band
 * edge and combines each strip's two span lists by cutting at every span edge, so each piece is
 * wholly in or out of each operand.
 */
#include "platform/print/region.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace platform::print {
namespace {

using Spans = std::vector<std::pair<long, long>>;

// Sorted, merged spans (touching ones joined, empty ones dropped).
Spans tidy(Spans spans) {
  // Sorting lets one pass merge: a span starting at or before the last kept right edge extends it,
  // so {0,5},{5,8},{2,3} become {0,8}; empty or inverted spans are dropped.
  std::sort(spans.begin(), spans.end());
  Spans result;
  for (const auto& span : spans) {
    if (span.first >= span.second) continue;
    if (!result.empty() && span.first <= result.back().second) {
      result.back().second = std::max(result.back().second, span.second);
    } else {
      result.push_back(span);
    }
  }
  return result;
}

Spans combineSpans(const Spans& a, const Spans& b, Combine mode) {
  if (mode == Combine::kCopy) return a;
  std::vector<long> edges;
  for (const auto& s : a) edges.insert(edges.end(), {s.first, s.second});
  for (const auto& s : b) edges.insert(edges.end(), {s.first, s.second});
  std::sort(edges.begin(), edges.end());
  // Membership in a or b cannot change between neighbouring distinct edges, so testing each
  // interval's left edge decides all of it; a={0,10}, b={5,15} give edges 0,5,10,15, and kAnd
  // keeps only [5,10).
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  auto inside = [](const Spans& spans, long x) {
    for (const auto& s : spans) {
      if (x >= s.first && x < s.second) return true;
    }
    return false;
  };
  Spans result;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    const bool inA = inside(a, edges[i]);
    const bool inB = inside(b, edges[i]);
    bool keep = false;
    switch (mode) {
      case Combine::kAnd: keep = inA && inB; break;
      case Combine::kOr: keep = inA || inB; break;
      case Combine::kXor: keep = inA != inB; break;
      case Combine::kDiff: keep = inA && !inB; break;
      case Combine::kCopy: keep = inA; break;
    }
    if (keep) result.emplace_back(edges[i], edges[i + 1]);
  }
  return tidy(result);
}

const Spans* spansAt(const std::vector<Band>& bands, long y) {
  for (const Band& band : bands) {
    if (y >= band.top && y < band.bottom) return &band.spans;
  }
  return nullptr;
}

// The span of an ellipse (centre cx, cy; radii rx, ry) in the pixel row y: [left, right).
std::pair<long, long> ellipseRow(double cx, double cy, double rx, double ry, long y) {
  // Rows are sampled at their centre y+0.5; a centre one radius or more from cy gives the empty
  // span {0,0}.
  const double dy = (y + 0.5 - cy) / ry;
  if (std::fabs(dy) >= 1.0) return {0, 0};
  const double half = rx * std::sqrt(1.0 - dy * dy);
  // With rx=50, cx=50 and dy=0.6 the half width is 50·0.8 = 40, giving [10,90).
  return {std::lround(cx - half), std::lround(cx + half)};
}

}  // namespace

Region Region::fromRows(long top, const std::vector<std::vector<std::pair<long, long>>>& rows) {
  Region region;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Band band{top + static_cast<long>(i), top + static_cast<long>(i) + 1, tidy(rows[i])};
    region.bands_.push_back(std::move(band));
  }
  region.normalise();
  return region;
}

void Region::normalise() {
  std::vector<Band> result;
  for (Band& band : bands_) {
    if (band.spans.empty() || band.top >= band.bottom) continue;
    // A band extends the previous one only when it starts where that one ends and has identical
    // spans; empty or inverted bands are dropped.
    if (!result.empty() && result.back().bottom == band.top && result.back().spans == band.spans) {
      result.back().bottom = band.bottom;
    } else {
      result.push_back(std::move(band));
    }
  }
  bands_ = std::move(result);
}

Region Region::rectangle(long left, long top, long right, long bottom) {
  // Corners given in either order are swapped into place; zero width or height gives the empty
  // region.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  Region region;
  if (left < right && top < bottom) region.bands_.push_back(Band{top, bottom, {{left, right}}});
  return region;
}

Region Region::ellipse(long left, long top, long right, long bottom) {
  return roundRect(left, top, right, bottom, std::labs(right - left), std::labs(bottom - top));
}

Region Region::roundRect(long left, long top, long right, long bottom, long ellipseWidth, long ellipseHeight) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  // Corner sizes are clamped to the rectangle; a zero corner size gives a plain rectangle.
  ellipseWidth = std::min(std::labs(ellipseWidth), right - left);
  ellipseHeight = std::min(std::labs(ellipseHeight), bottom - top);
  if (ellipseWidth == 0 || ellipseHeight == 0) return rectangle(left, top, right, bottom);
  const double rx = ellipseWidth / 2.0, ry = ellipseHeight / 2.0;
  std::vector<Spans> rows;
  for (long y = top; y < bottom; ++y) {
    // Rows within a corner's height take the corner ellipse's width; rows between them are full.
    double cy = 0;
    // With top 0, bottom 100 and ry 20, rows 0–19 use the upper corner centre, rows 80–99 the
    // lower, and rows 20–79 are full.
    if (y + 0.5 < top + ry) {
      cy = top + ry;
    } else if (y + 0.5 > bottom - ry) {
      cy = bottom - ry;
    } else {
      rows.push_back({{left, right}});
      continue;
    }
    const auto leftCorner = ellipseRow(left + rx, cy, rx, ry, y);
    const auto rightCorner = ellipseRow(right - rx, cy, rx, ry, y);
    // Both corners share cy, so the row runs from the left corner's left edge to the right
    // corner's right edge; no span at all leaves the row empty.
    if (leftCorner.first >= leftCorner.second) {
      rows.push_back({});
      continue;
    }
    rows.push_back({{leftCorner.first, rightCorner.second}});
  }
  return fromRows(top, rows);
}

Region Region::polygon(const std::vector<std::pair<double, double>>& points, bool winding) {
  if (points.size() < 3) return {};
  double minY = points[0].second, maxY = points[0].second;
  for (const auto& p : points) {
    minY = std::min(minY, p.second);
    maxY = std::max(maxY, p.second);
  }
  const long top = static_cast<long>(std::floor(minY));
  const long bottom = static_cast<long>(std::ceil(maxY));
  std::vector<Spans> rows;
  for (long y = top; y < bottom; ++y) {
    const double sy = y + 0.5;
    std::vector<std::pair<double, int>> crossings;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const auto& a = points[i];
      const auto& b = points[(i + 1) % points.size()];
      // An edge counts when the row centre lies in its half-open y range, so a vertex on the scan
      // line counts once and a horizontal edge never.
      if ((a.second <= sy && b.second > sy) || (b.second <= sy && a.second > sy)) {
        const double x = a.first + (sy - a.second) * (b.first - a.first) / (b.second - a.second);
        crossings.emplace_back(x, b.second > a.second ? 1 : -1);
      }
    }
    std::sort(crossings.begin(), crossings.end());
    Spans spans;
    int count = 0;
    for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
      // Between sorted neighbouring crossings pixels are inside when the running sum of ±1
      // directions is non-zero, or, with alternate filling, after an odd number of crossings.
      count += winding ? crossings[i].second : 1;
      const bool in = winding ? count != 0 : (count % 2) == 1;
      if (in) spans.emplace_back(std::lround(crossings[i].first), std::lround(crossings[i + 1].first));
    }
    rows.push_back(std::move(spans));
  }
  return fromRows(top, rows);
}

Region Region::combine(const Region& a, const Region& b, Combine mode) {
  if (mode == Combine::kCopy) return a;
  std::set<long> edges;
  // Strips run between neighbouring distinct band edges of both regions; neither region changes
  // within a strip, so spans are read at its top row, and no band there counts as no spans.
  for (const Band& band : a.bands_) edges.insert({band.top, band.bottom});
  for (const Band& band : b.bands_) edges.insert({band.top, band.bottom});
  const std::vector<long> ys(edges.begin(), edges.end());
  Region result;
  const Spans none;
  for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
    const Spans* sa = spansAt(a.bands_, ys[i]);
    const Spans* sb = spansAt(b.bands_, ys[i]);
    Spans spans = combineSpans(sa != nullptr ? *sa : none, sb != nullptr ? *sb : none, mode);
    result.bands_.push_back(Band{ys[i], ys[i + 1], std::move(spans)});
  }
  result.normalise();
  return result;
}

bool Region::contains(long x, long y) const {
  const Spans* spans = spansAt(bands_, y);
  if (spans == nullptr) return false;
  for (const auto& span : *spans) {
    if (x >= span.first && x < span.second) return true;
  }
  return false;
}

std::vector<std::vector<long>> Region::rectangles() const {
  std::vector<std::vector<long>> result;
  for (const Band& band : bands_) {
    for (const auto& span : band.spans) result.push_back({span.first, band.top, span.second, band.bottom});
  }
  return result;
}

std::vector<long> Region::bounds() const {
  if (bands_.empty()) return {0, 0, 0, 0};
  // Bands are in order and none is empty, so top and bottom come from the first and last band,
  // left and right from each band's first and last span.
  long left = bands_.front().spans.front().first, right = bands_.front().spans.back().second;
  for (const Band& band : bands_) {
    left = std::min(left, band.spans.front().first);
    right = std::max(right, band.spans.back().second);
  }
  return {left, bands_.front().top, right, bands_.back().bottom};
}

Region Region::offset(long dx, long dy) const {
  Region result = *this;
  for (Band& band : result.bands_) {
    band.top += dy;
    band.bottom += dy;
    for (auto& span : band.spans) {
      span.first += dx;
      span.second += dx;
    }
  }
  return result;
}

}  // namespace platform::print
