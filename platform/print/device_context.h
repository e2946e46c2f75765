// A device context in the manner of the printing interface the system was written for: selected
// pen, brush and font, text and background colours, background and fill modes, text alignment and
// spacing, viewport origin, clip region and current position, with the drawing operations on them.
// It draws on a cairo page in device pixels at a fixed resolution (origin at the top-left corner of
// the printable area), and with a recorder into a metafile; with neither it draws nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/print/dev_mode.h"
#include "platform/print/gdi_objects.h"
#include "platform/print/picture.h"
#include "platform/print/region.h"

typedef struct _cairo cairo_t;

namespace platform::print {

class EmfRecorder;

using Point = std::pair<long, long>;  // {x, y}

enum class ArcKind { kArc, kArcTo, kChord, kPie };

// Text alignment flags.
inline constexpr long kAlignUpdateCp = 1;
inline constexpr long kAlignRight = 2;
inline constexpr long kAlignCenter = 6;
inline constexpr long kAlignBottom = 8;
inline constexpr long kAlignBaseline = 24;

// Text format flags of drawText.
inline constexpr long kFormatCenter = 0x1;
inline constexpr long kFormatRight = 0x2;
inline constexpr long kFormatVCenter = 0x4;
inline constexpr long kFormatBottom = 0x8;
inline constexpr long kFormatWordBreak = 0x10;
inline constexpr long kFormatSingleLine = 0x20;
inline constexpr long kFormatExpandTabs = 0x40;
inline constexpr long kFormatNoClip = 0x100;
inline constexpr long kFormatCalcRect = 0x400;
inline constexpr long kFormatNoPrefix = 0x800;

class DeviceContext {
 public:
  DeviceContext();
  ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  // Drawing goes to the page of cr (user space in points) from here until endPage.
  void beginPage(cairo_t* cr, const PageGeometry& page, int dpi);
  void endPage();
  bool drawing() const { return cr_ != nullptr; }

  // --- selected objects and attributes ---
  std::shared_ptr<const Pen> pen;
  std::shared_ptr<const Brush> brush;
  std::shared_ptr<const Font> font;
  uint32_t textColour = 0;
  uint32_t bkColour = 0xFFFFFF;
  int bkMode = 2;        // 1 transparent, 2 opaque
  int polyFillMode = 1;  // 1 alternate, 2 winding
  long textAlign = 0;
  long charExtra = 0;
  long originX = 0, originY = 0;  // viewport origin, device pixels
  long currentX = 0, currentY = 0;
  // A metafile context writes every operation here as well.
  EmfRecorder* recorder = nullptr;

  // The clip region in device pixels (not moved by the origin); none: the whole page.
  void setClip(std::optional<Region> region);
  const std::optional<Region>& clip() const { return clip_; }

  // --- drawing; true when drawn ---
  bool rectangle(long left, long top, long right, long bottom);
  bool roundRect(long left, long top, long right, long bottom, long ellipseWidth, long ellipseHeight);
  bool ellipse(long left, long top, long right, long bottom);
  bool arc(ArcKind kind, long left, long top, long right, long bottom, Point start, Point end);
  bool polygon(const std::vector<Point>& points);
  bool polyBezier(const std::vector<Point>& points, bool fromCurrent);
  bool moveTo(long x, long y);
  bool lineTo(long x, long y);
  bool fillRect(long left, long top, long right, long bottom, const Brush& with);
  bool frameRect(long left, long top, long right, long bottom, const Brush& with);
  bool invertRect(long left, long top, long right, long bottom);
  // Text (UTF-8) with its reference point at x, y; extra pixels spread over its blanks.
  bool textOut(long x, long y, std::string_view text, long justification = 0);
  // {height, width} of the text in the selected font, character spacing included.
  std::pair<long, long> measure(std::string_view text) const;
  // Text formatted into a rectangle; the height of the text.
  long drawText(long left, long top, long right, long bottom, std::string_view text, long format);
  // The whole picture scaled into the rectangle.
  bool drawPicture(const Picture& picture, long x, long y, long width, long height);

 private:
  struct Glyphs;
  Glyphs layout(std::string_view text, long justification) const;
  void setSource(uint32_t colour);
  bool setBrushSource(const Brush& with);
  bool strokePath();
  void fillStrokePath(bool fill);
  void applyClip();
  void logical();  // user space: device pixels from the viewport origin
  template <typename Write>
  bool record(Write write);

  cairo_t* cr_ = nullptr;
  double scale_ = 1;
  long offsetX_ = 0, offsetY_ = 0;
  std::optional<Region> clip_;
};

// The characters of a UTF-8 text (invalid bytes become U+FFFD) with the byte length of each.
std::vector<std::pair<char32_t, int>> decodeUtf8(std::string_view text);

}  // namespace platform::print
