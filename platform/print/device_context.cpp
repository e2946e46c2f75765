/*
 * Draws a device context's graphics calls onto a cairo context for the current page, and first
 * passes each call to a recorder when one is attached. Coordinates are logical units: logical()
 * resets cairo's matrix to a scale of 72/dpi and a shift by the page's printable offset plus the
 * origin, and each drawing call does this before it builds its path. cr_ is set only between
 * beginPage and endPage. Outside a page, shapes are only recorded, while calls that have a current
 * position still move it. The pen, brush, background mode and colour, font and text alignment are
 * members read afresh by each call.
 */
#include "platform/print/device_context.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/print/emf.h"

namespace platform::print {
namespace {

// Colours hold red in the low byte, then green, then blue, each scaled to 0 to 1, so 0x0000FF is
// pure red.
double red(uint32_t colour) { return (colour & 0xFF) / 255.0; }
double green(uint32_t colour) { return ((colour >> 8) & 0xFF) / 255.0; }
double blue(uint32_t colour) { return ((colour >> 16) & 0xFF) / 255.0; }

// An 8 x 8 pixel hatch tile, repeated.
cairo_pattern_t* hatchPattern(int hatch, uint32_t colour, bool opaque, uint32_t background) {
  cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_t* cr = cairo_create(tile);
  // An opaque background fills the tile first; otherwise the tile stays transparent between its
  // lines.
  if (opaque) {
    cairo_set_source_rgb(cr, red(background), green(background), blue(background));
    cairo_paint(cr);
  }
  cairo_set_source_rgb(cr, red(colour), green(colour), blue(colour));
  // Without antialiasing, a one-pixel line centred at 3.5 covers exactly one row or column of the
  // tile.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1);
  auto line = [cr](double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
  };
  // Styles 0 to 3 draw one line each, 4 crosses the horizontal and vertical lines, and 5 crosses
  // both diagonals; other values never reach here.
  const bool horizontal = hatch == 0 || hatch == 4;
  const bool vertical = hatch == 1 || hatch == 4;
  const bool forward = hatch == 2 || hatch == 5;
  const bool backward = hatch == 3 || hatch == 5;
  if (horizontal) line(0, 3.5, 8, 3.5);
  if (vertical) line(3.5, 0, 3.5, 8);
  if (forward) line(0, 0, 8, 8);
  if (backward) line(0, 8, 8, 0);
  cairo_stroke(cr);
  cairo_destroy(cr);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
  // The pattern holds its own reference to the tile, so releasing ours does not free it.
  cairo_surface_destroy(tile);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  // Nearest filtering keeps the hatch lines hard-edged when the tile is scaled with the page
  // transform.
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  return pattern;
}

}  // namespace

std::vector<std::pair<char32_t, int>> decodeUtf8(std::string_view text) {
  // Each pair is a code point and the number of bytes it used; layout turns these counts into
  // cluster sizes.
  std::vector<std::pair<char32_t, int>> result;
  result.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 110xxxxx two bytes, 1110xxxx three, 11110xxx four. A
    // continuation byte or 0xF8 and above gives 0 and is invalid.
    int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    char32_t value = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
    bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) valid = false;
      value = value << 6 | (next & 0x3F);
    }
    // A bad lead byte, a cut-off sequence or a bad continuation byte yields U+FFFD for one byte,
    // and decoding resumes at the next byte, so the byte counts still add up to the text's length.
    if (!valid) {
      result.emplace_back(0xFFFD, 1);
      ++i;
      continue;
    }
    result.emplace_back(value, length);
    i += static_cast<std::size_t>(length);
  }
  return result;
}

// Glyphs placed along x from 0 on a zero baseline, one cluster per character with its byte count,
// and the run's total advance.
struct DeviceContext::Glyphs {
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  double width = 0;
};

DeviceContext::DeviceContext() = default;

template <typename Write>
bool DeviceContext::record(Write write) {
  // With no recorder, nothing is called and false is returned; otherwise sync always runs with
  // this context before the write.
  if (recorder == nullptr) return false;
  recorder->sync(*this);
  write();
  return true;
}
DeviceContext::~DeviceContext() = default;

void DeviceContext::beginPage(cairo_t* cr, const PageGeometry& page, int dpi) {
  cr_ = cr;
  // The page offsets are in pixels, and one pixel becomes 72/dpi units of cr's user space, 0.12 at
  // 600 dpi; a clip set before the page is applied now.
  scale_ = 72.0 / dpi;
  offsetX_ = page.offsetX;
  offsetY_ = page.offsetY;
  applyClip();
}

// Only forgets cr; the stored clip stays and is applied again at the next beginPage.
void DeviceContext::endPage() { cr_ = nullptr; }

void DeviceContext::setClip(std::optional<Region> region) {
  clip_ = std::move(region);
  applyClip();
}

void DeviceContext::applyClip() {
  if (cr_ == nullptr) return;
  // cairo clips can only narrow, so the old clip is reset before the new one is built.
  cairo_reset_clip(cr_);
  if (!clip_) return;
  cairo_save(cr_);
  // Clip rectangles get the page scale and offset but not the logical origin, so a caller such as
  // drawText adds the origin itself.
  cairo_identity_matrix(cr_);
  cairo_scale(cr_, scale_, scale_);
  cairo_translate(cr_, static_cast<double>(offsetX_), static_cast<double>(offsetY_));
  cairo_new_path(cr_);
  for (const auto& r : clip_->rectangles()) {
    cairo_rectangle(cr_, static_cast<double>(r[0]), static_cast<double>(r[1]), static_cast<double>(r[2] - r[0]),
                    static_cast<double>(r[3] - r[1]));
  }
  cairo_restore(cr_);  // the clip itself is not part of the saved state's restore
  // The path outlives the restore, so the clip takes the rectangles as built under the page
  // transform and stays fixed in device space when later calls change the matrix.
  cairo_clip(cr_);
}

void DeviceContext::logical() {
  // Scaling before translating means the offsets and the origin are in pixels, and one logical
  // unit is one pixel.
  cairo_identity_matrix(cr_);
  cairo_scale(cr_, scale_, scale_);
  cairo_translate(cr_, static_cast<double>(offsetX_ + originX), static_cast<double>(offsetY_ + originY));
}

void DeviceContext::setSource(uint32_t colour) { cairo_set_source_rgb(cr_, red(colour), green(colour), blue(colour)); }

bool DeviceContext::setBrushSource(const Brush& with) {
  // Style 1 paints nothing and returns false, so callers skip the fill. Style 2 with hatch 0 to 5
  // uses a hatch tile whose background is painted unless bkMode is 1. Anything else is a solid
  // colour.
  if (with.style == 1) return false;
  if (with.style == 2 && with.hatch >= 0 && with.hatch <= 5) {
    cairo_pattern_t* pattern = hatchPattern(with.hatch, with.colour, bkMode != 1, bkColour);
    cairo_set_source(cr_, pattern);
    // cairo_set_source takes its own reference, so the pattern can be released straight away.
    cairo_pattern_destroy(pattern);
  } else {
    setSource(with.colour);
  }
  return true;
}

bool DeviceContext::strokePath() {
  // With no pen, or style 5, nothing is stroked, but the path is still cleared so the next shape
  // does not add to it.
  if (!pen || pen->style == 5) {
    cairo_new_path(cr_);
    return false;
  }
  // A width below 1 is drawn as 1. Dash lengths follow the width but never drop below those of a
  // 4-unit pen, so style 1 at width 2 gives dashes of 24 and gaps of 8.
  const double width = std::max(1L, pen->width);
  cairo_set_line_width(cr_, width);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  const double unit = std::max(width, 4.0);
  std::vector<double> dashes;
  switch (pen->style) {
    case 1: dashes = {6 * unit, 2 * unit}; break;
    case 2: dashes = {unit, unit}; break;
    case 3: dashes = {6 * unit, 2 * unit, unit, 2 * unit}; break;
    case 4: dashes = {6 * unit, 2 * unit, unit, 2 * unit, unit, 2 * unit}; break;
    default: break;
  }
  // Dashed lines use butt caps, because round caps would stretch each dash into its gap.
  if (!dashes.empty()) cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
  cairo_set_dash(cr_, dashes.data(), static_cast<int>(dashes.size()), 0);
  setSource(pen->colour);
  cairo_stroke(cr_);
  // The dash is cleared after stroking, so later strokes and hatch lines are solid.
  cairo_set_dash(cr_, nullptr, 0, 0);
  return true;
}

void DeviceContext::fillStrokePath(bool fill) {
  // polyFillMode 2 fills by winding, any other value even-odd; fill_preserve keeps the path so the
  // pen strokes the same outline.
  cairo_set_fill_rule(cr_, polyFillMode == 2 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  if (fill && brush && setBrushSource(*brush)) cairo_fill_preserve(cr_);
  strokePath();
}

bool DeviceContext::rectangle(long left, long top, long right, long bottom) {
  const bool recorded = record([&] { recorder->rectangle(left, top, right, bottom); });
  // Off a page, the result is only whether the call was recorded.
  if (cr_ == nullptr) return recorded;
  logical();
  cairo_new_path(cr_);
  cairo_rectangle(cr_, left, top, right - left, bottom - top);
  fillStrokePath(true);
  return true;
}

bool DeviceContext::roundRect(long left, long top, long right, long bottom, long ellipseWidth, long ellipseHeight) {
  const bool recorded = record([&] { recorder->roundRect(left, top, right, bottom, ellipseWidth, ellipseHeight); });
  if (cr_ == nullptr) return recorded;
  // The corners are put in order after recording, so the recorder gets the call as given.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  // Radii are half the ellipse sizes, capped by the box: a 40 x 20 ellipse in a box 30 wide and at
  // least 20 tall gives rx 15 and ry 10.
  const double rx = std::min(std::labs(ellipseWidth), right - left) / 2.0;
  const double ry = std::min(std::labs(ellipseHeight), bottom - top) / 2.0;
  logical();
  cairo_new_path(cr_);
  // A zero ellipse size draws a plain rectangle.
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr_, left, top, right - left, bottom - top);
  } else {
    // Each corner is a quarter of a unit circle scaled to rx by ry. The corners run clockwise on
    // the page from the top right, and cairo draws the straight sides as lines from one arc's end
    // to the next arc's start.
    auto corner = [this, rx, ry](double cx, double cy, double from) {
      cairo_save(cr_);
      cairo_translate(cr_, cx, cy);
      cairo_scale(cr_, rx, ry);
      cairo_arc(cr_, 0, 0, 1, from, from + M_PI / 2);
      cairo_restore(cr_);
    };
    corner(right - rx, top + ry, -M_PI / 2);
    corner(right - rx, bottom - ry, 0);
    corner(left + rx, bottom - ry, M_PI / 2);
    corner(left + rx, top + ry, M_PI);
    cairo_close_path(cr_);
  }
  fillStrokePath(true);
  return true;
}

bool DeviceContext::ellipse(long left, long top, long right, long bottom) {
  const bool recorded = record([&] { recorder->ellipse(left, top, right, bottom); });
  if (cr_ == nullptr) return recorded;
  const double rx = std::labs(right - left) / 2.0, ry = std::labs(bottom - top) / 2.0;
  // A flat bounding box draws nothing and returns false, even when the call was recorded.
  if (rx <= 0 || ry <= 0) return false;
  logical();
  cairo_new_path(cr_);
  cairo_save(cr_);
  cairo_translate(cr_, (left + right) / 2.0, (top + bottom) / 2.0);
  cairo_scale(cr_, rx, ry);
  cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr_);
  cairo_close_path(cr_);
  fillStrokePath(true);
  return true;
}

bool DeviceContext::arc(ArcKind kind, long left, long top, long right, long bottom, Point start, Point end) {
  const bool recorded = record([&] {
    recorder->arc(static_cast<int>(kind), left, top, right, bottom, start.first, start.second, end.first, end.second);
  });
  // Recorded before the size check, so a flat box still returns true when a recorder took the
  // call.
  const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
  const double rx = std::labs(right - left) / 2.0, ry = std::labs(bottom - top) / 2.0;
  if (rx <= 0 || ry <= 0) return recorded;
  // The arc runs counter-clockwise on the page from the ray through start to the ray through end.
  const double a0 = std::atan2((start.second - cy) / ry, (start.first - cx) / rx);
  double a1 = std::atan2((end.second - cy) / ry, (end.first - cx) / rx);
  // a1 is moved below a0 so that cairo_arc_negative sweeps decreasing angles, which is
  // counter-clockwise with y pointing down; equal rays give a full turn.
  if (a1 >= a0) a1 -= 2 * M_PI;
  // Off a page, arcTo still moves the current position to the arc's end.
  if (cr_ == nullptr) {
    if (kind == ArcKind::kArcTo) {
      currentX = std::lround(cx + rx * std::cos(a1));
      currentY = std::lround(cy + ry * std::sin(a1));
    }
    return recorded;
  }
  logical();
  cairo_new_path(cr_);
  const double sx = cx + rx * std::cos(a0), sy = cy + ry * std::sin(a0);
  // A pie starts at the centre and an arcTo at the current position, each with a line to the arc's
  // start.
  if (kind == ArcKind::kPie) {
    cairo_move_to(cr_, cx, cy);
    cairo_line_to(cr_, sx, sy);
  } else if (kind == ArcKind::kArcTo) {
    cairo_move_to(cr_, currentX, currentY);
    cairo_line_to(cr_, sx, sy);
  }
  cairo_save(cr_);
  cairo_translate(cr_, cx, cy);
  cairo_scale(cr_, rx, ry);
  cairo_arc_negative(cr_, 0, 0, 1, a0, a1);
  cairo_restore(cr_);
  if (kind == ArcKind::kArcTo) {
    currentX = std::lround(cx + rx * std::cos(a1));
    currentY = std::lround(cy + ry * std::sin(a1));
  }
  // Chord and pie are closed and filled; plain arcs and arcTo are only stroked, never filled.
  if (kind == ArcKind::kChord || kind == ArcKind::kPie) {
    cairo_close_path(cr_);
    fillStrokePath(true);
  } else {
    strokePath();
  }
  return true;
}

bool DeviceContext::polygon(const std::vector<Point>& points) {
  // Fewer than two points are refused before anything is recorded.
  if (points.size() < 2) return false;
  const bool recorded = record([&] { recorder->polygon(points); });
  if (cr_ == nullptr) return recorded;
  logical();
  cairo_new_path(cr_);
  // The first line_to on an empty path acts as a move_to.
  for (const Point& p : points) cairo_line_to(cr_, p.first, p.second);
  cairo_close_path(cr_);
  fillStrokePath(true);
  return true;
}

bool DeviceContext::polyBezier(const std::vector<Point>& points, bool fromCurrent) {
  const std::size_t first = fromCurrent ? 0 : 1;
  // Each curve takes three points, and without fromCurrent the first point is the start, so 4, 7,
  // 10 and so on points are needed; with fromCurrent, 3, 6, 9 and so on.
  if (points.size() < first + 3 || (points.size() - first) % 3 != 0) return false;
  const bool recorded = record([&] { recorder->polyBezier(points, fromCurrent); });
  if (cr_ == nullptr) {
    if (fromCurrent) {
      currentX = points.back().first;
      currentY = points.back().second;
    }
    return recorded;
  }
  logical();
  cairo_new_path(cr_);
  if (fromCurrent) {
    cairo_move_to(cr_, currentX, currentY);
  } else {
    cairo_move_to(cr_, points[0].first, points[0].second);
  }
  for (std::size_t i = first; i + 2 < points.size(); i += 3) {
    cairo_curve_to(cr_, points[i].first, points[i].second, points[i + 1].first, points[i + 1].second,
                   points[i + 2].first, points[i + 2].second);
  }
  if (fromCurrent) {
    currentX = points.back().first;
    currentY = points.back().second;
  }
  // Bezier runs are only stroked, with the pen.
  strokePath();
  return true;
}

bool DeviceContext::moveTo(long x, long y) {
  // Always succeeds and moves the current position, whether or not there is a page or a recorder.
  record([&] { recorder->moveTo(x, y); });
  currentX = x;
  currentY = y;
  return true;
}

bool DeviceContext::lineTo(long x, long y) {
  const bool recorded = record([&] { recorder->lineTo(x, y); });
  // Draws from the current position with the pen only, then moves there; returns true on a page or
  // when recorded.
  if (cr_ != nullptr) {
    logical();
    cairo_new_path(cr_);
    cairo_move_to(cr_, currentX, currentY);
    cairo_line_to(cr_, x, y);
    strokePath();
  }
  currentX = x;
  currentY = y;
  return cr_ != nullptr || recorded;
}

bool DeviceContext::fillRect(long left, long top, long right, long bottom, const Brush& with) {
  const bool recorded = record([&] { recorder->fillRect(left, top, right, bottom, with); });
  if (cr_ == nullptr) return recorded;
  logical();
  cairo_new_path(cr_);
  // Uses the given brush rather than the selected one, and no pen; the path is cleared afterwards
  // in case the brush painted nothing.
  cairo_rectangle(cr_, left, top, right - left, bottom - top);
  if (setBrushSource(with)) cairo_fill(cr_);
  cairo_new_path(cr_);
  return true;
}

bool DeviceContext::frameRect(long left, long top, long right, long bottom, const Brush& with) {
  const bool recorded = record([&] { recorder->frameRect(left, top, right, bottom, with); });
  if (cr_ == nullptr) return recorded;
  logical();
  cairo_new_path(cr_);
  cairo_rectangle(cr_, left, top, right - left, bottom - top);
  // Even-odd filling of the outer box and a box inset by one unit leaves a frame one unit wide.
  cairo_rectangle(cr_, left + 1, top + 1, right - left - 2, bottom - top - 2);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  if (setBrushSource(with)) cairo_fill(cr_);
  cairo_new_path(cr_);
  return true;
}

bool DeviceContext::invertRect(long left, long top, long right, long bottom) {
  const bool recorded = record([&] { recorder->invertRect(left, top, right, bottom); });
  if (cr_ == nullptr) return recorded;
  logical();
  cairo_new_path(cr_);
  cairo_rectangle(cr_, left, top, right - left, bottom - top);
  // Difference against white turns each colour channel c into 1 - c; the operator goes back to
  // OVER for later drawing.
  cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
  cairo_set_source_rgb(cr_, 1, 1, 1);
  cairo_fill(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  return true;
}

DeviceContext::Glyphs DeviceContext::layout(std::string_view text, long justification) const {
  Glyphs result;
  if (!font) return result;
  const auto characters = decodeUtf8(text);
  result.glyphs.reserve(characters.size());
  result.clusters.reserve(characters.size());
  long blanks = 0;
  for (const auto& c : characters) blanks += c.first == U' ' ? 1 : 0;
  // Justification room is handed out only when it is positive and the text has at least one blank.
  long extraLeft = justification > 0 && blanks > 0 ? justification : 0;
  long blanksLeft = blanks;
  double x = 0;
  for (const auto& [character, bytes] : characters) {
    const uint32_t glyph = font->file().glyph(character);
    result.glyphs.push_back(cairo_glyph_t{glyph, x, 0});
    result.clusters.push_back(cairo_text_cluster_t{bytes, 1});
    // charExtra is added after every character, blanks included.
    x += font->advance(glyph) + static_cast<double>(charExtra);
    if (character == U' ' && blanksLeft > 0) {
      // The extra room goes to the blanks in turn, the remainder to the first ones.
      const long share = (extraLeft + blanksLeft - 1) / blanksLeft;
      // With 10 units over 3 blanks, the shares are 4, 3 and 3.
      x += static_cast<double>(share);
      extraLeft -= share;
      --blanksLeft;
    }
  }
  result.width = x;
  return result;
}

std::pair<long, long> DeviceContext::measure(std::string_view text) const {
  if (!font) return {0, 0};
  // The height is the font's line height and the width the rounded advance without justification;
  // with no font, both are 0.
  return {font->height(), std::lround(layout(text, 0).width)};
}

bool DeviceContext::textOut(long x, long y, std::string_view text, long justification) {
  if (!font) return false;
  Glyphs run = layout(text, justification);
  const long width = std::lround(run.width);
  // With update-current-position, the given point is ignored and the current position used
  // instead.
  if ((textAlign & kAlignUpdateCp) != 0) {
    x = currentX;
    y = currentY;
  }
  double startX = static_cast<double>(x);
  // Centre is tested as all of its bits, before right, so a value holding only right's bits shifts
  // by the whole width.
  if ((textAlign & kAlignCenter) == kAlignCenter) {
    startX -= run.width / 2;
  } else if ((textAlign & kAlignRight) != 0) {
    startX -= run.width;
  }
  double baseline = static_cast<double>(y);
  // Baseline alignment keeps y as the baseline; bottom alignment raises it by the descent;
  // otherwise y is the top and the baseline lies one ascent below.
  if ((textAlign & kAlignBaseline) == kAlignBaseline) {
  } else if ((textAlign & kAlignBottom) != 0) {
    baseline -= static_cast<double>(font->descent());
  } else {
    baseline += static_cast<double>(font->ascent());
  }
  // The recorder gets the unaligned reference point and advances rounded at each glyph's position,
  // so they add up to the rounded total width without drift.
  const bool recorded = record([&] {
    std::vector<long> advances;
    for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
      const double next = i + 1 < run.glyphs.size() ? run.glyphs[i + 1].x : run.width;
      advances.push_back(std::lround(next) - std::lround(run.glyphs[i].x));
    }
    recorder->textOut(x, y, std::string(text), advances);
  });
  // The current position moves by the rounded width: rightwards, or leftwards for right alignment;
  // centred text leaves it where it was.
  if ((textAlign & kAlignUpdateCp) != 0 && (textAlign & kAlignCenter) != kAlignCenter) {
    currentX = (textAlign & kAlignRight) != 0 ? x - width : x + width;
  }
  if (cr_ == nullptr) return recorded;
  logical();
  // Turned about the reference point by the escapement (counter-clockwise on the page).
  cairo_translate(cr_, static_cast<double>(x), static_cast<double>(y));
  // Escapement is in tenths of a degree, so 900 turns the text a quarter turn; the minus sign
  // makes the turn counter-clockwise with y pointing down.
  cairo_rotate(cr_, -static_cast<double>(font->escapement()) * M_PI / 1800.0);
  cairo_translate(cr_, -static_cast<double>(x), -static_cast<double>(y));
  // The opaque background covers the run's advance, from one ascent above the baseline, for the
  // font's height.
  if (bkMode != 1 && !run.glyphs.empty()) {
    setSource(bkColour);
    cairo_rectangle(cr_, startX, baseline - static_cast<double>(font->ascent()), run.width,
                    static_cast<double>(font->height()));
    cairo_fill(cr_);
  }
  setSource(textColour);
  const double em = font->emPixels();
  // scale turns font design units into pixels for the underline and strikeout bars.
  const double scale = em / font->file().unitsPerEm();
  if (!run.glyphs.empty()) {
    // Glyph positions from layout start at 0; here they move to the aligned start and onto the
    // baseline.
    for (cairo_glyph_t& glyph : run.glyphs) {
      glyph.x += startX;
      glyph.y = baseline;
    }
    cairo_set_font_face(cr_, font->cairoFace());
    cairo_matrix_t matrix;
    // The horizontal em is stretched by the font's xScale, while the vertical em stays as it is.
    cairo_matrix_init_scale(&matrix, em * font->xScale(), em);
    cairo_set_font_matrix(cr_, &matrix);
    cairo_font_options_t* options = cairo_font_options_create();
    // Hinting is off, so cairo's glyph metrics stay unhinted like the advances layout used.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
    // The UTF-8 text and clusters go along with the glyphs, so backends that keep text can map
    // each glyph back to its bytes.
    cairo_show_text_glyphs(cr_, text.data(), static_cast<int>(text.size()), run.glyphs.data(),
                           static_cast<int>(run.glyphs.size()), run.clusters.data(),
                           static_cast<int>(run.clusters.size()), static_cast<cairo_text_cluster_flags_t>(0));
  }
  // Positions count in font units upwards from the baseline; each bar is centred there and is at
  // least one unit thick.
  auto bar = [&](double position, double thickness) {
    cairo_rectangle(cr_, startX, baseline - position * scale - thickness * scale / 2, run.width,
                    std::max(1.0, thickness * scale));
    cairo_fill(cr_);
  };
  if (font->underline()) bar(font->file().underlinePosition(), font->file().underlineThickness());
  if (font->strikeout()) bar(font->file().strikeoutPosition(), font->file().strikeoutSize());
  return true;
}

long DeviceContext::drawText(long left, long top, long right, long bottom, std::string_view text, long format) {
  if (!font) return 0;
  std::string clean;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unless prefixes are off, each "&" is dropped, and "&&" gives a single "&".
    if ((format & kFormatNoPrefix) == 0 && text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') clean += text[++i];
      continue;
    }
    if (text[i] == '\t' && (format & kFormatExpandTabs) != 0) {
      // Tabs become eight blanks, not stops at tab positions.
      clean += "        ";
      continue;
    }
    clean += text[i];
  }
  // Lines: at line ends unless single-line, and at blanks where a line would pass the right edge.
  std::vector<std::string> lines;
  std::string line;
  auto flush = [&] {
    lines.push_back(line);
    line.clear();
  };
  const long width = right - left;
  for (std::size_t i = 0; i < clean.size(); ++i) {
    const char c = clean[i];
    if (c == '\r' || c == '\n') {
      // Single-line mode drops line breaks instead of turning them into blanks.
      if ((format & kFormatSingleLine) != 0) continue;
      // A CR followed by LF ends one line, not two.
      if (c == '\r' && i + 1 < clean.size() && clean[i + 1] == '\n') ++i;
      flush();
      continue;
    }
    line += c;
    // The growing line is measured after each character; once it is wider than the box, it breaks
    // at its last blank and the rest carries on. A line with no blank after its first character
    // stays too wide.
    if ((format & kFormatWordBreak) != 0 && (format & kFormatSingleLine) == 0 && measure(line).second > width) {
      const std::size_t blank = line.rfind(' ');
      if (blank != std::string::npos && blank > 0) {
        const std::string rest = line.substr(blank + 1);
        line.erase(blank);
        flush();
        line = rest;
      }
    }
  }
  // The last line is always flushed, so empty text still counts as one line of height.
  flush();
  const long lineHeight = font->height();
  const long total = lineHeight * static_cast<long>(lines.size());
  // With calc-rect, only the total height is returned, and nothing is drawn or recorded.
  if ((format & kFormatCalcRect) != 0) return total;
  long y = top;
  // Vertical centring and bottom alignment apply only to single-line text; multi-line text always
  // starts at top.
  if ((format & kFormatSingleLine) != 0) {
    if ((format & kFormatVCenter) != 0) y = top + (bottom - top - lineHeight) / 2;
    if ((format & kFormatBottom) != 0) y = bottom - lineHeight;
  }
  const std::optional<Region> saved = clip_;
  if ((format & kFormatNoClip) == 0) {
    // The stored clip has no logical origin, so the origin is added here; the box is intersected
    // with any existing clip, and that clip is restored after drawing.
    const Region area = Region::rectangle(left + originX, top + originY, right + originX, bottom + originY);
    setClip(saved ? Region::combine(*saved, area, Combine::kAnd) : area);
  }
  const long align = textAlign;
  // Each line is drawn with its baseline one ascent below y, so the caller's alignment, including
  // update-current-position, is saved and restored around the loop.
  textAlign = kAlignBaseline;
  for (const std::string& text : lines) {
    const long w = measure(text).second;
    long x = left;
    // Centring uses integer halves of the leftover width; when both centre and right are given,
    // right wins because it is applied last.
    if ((format & kFormatCenter) != 0) x = left + (width - w) / 2;
    if ((format & kFormatRight) != 0) x = right - w;
    textOut(x, y + font->ascent(), text);
    y += lineHeight;
  }
  textAlign = align;
  if ((format & kFormatNoClip) == 0) setClip(saved);
  return total;
}

bool DeviceContext::drawPicture(const Picture& picture, long x, long y, long width, long height) {
  // A zero target size or an empty picture draws and records nothing; a negative size passes and
  // flips the picture through the scale.
  if (width == 0 || height == 0 || picture.width() <= 0 || picture.height() <= 0) return false;
  const bool recorded = record([&] { recorder->picture(picture, x, y, width, height); });
  if (cr_ == nullptr) return recorded;
  logical();
  cairo_translate(cr_, static_cast<double>(x), static_cast<double>(y));
  cairo_scale(cr_, static_cast<double>(width) / picture.width(), static_cast<double>(height) / picture.height());
  cairo_set_source_surface(cr_, picture.surface(), 0, 0);
  // Smooth filtering is used because the picture is scaled from its own size to the target box.
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, 0, 0, picture.width(), picture.height());
  cairo_fill(cr_);
  return true;
}

}  // namespace platform::print
