/*
 * Records a DeviceContext's drawing operations as enhanced-metafile records and joins them into
 * one byte string. Each operation appends a little-endian record (type, padded size, body) to
 * records_ and counts it. sync compares the context's attributes, selected objects and clip with
 * the values it last wrote and emits only the changes, so drawing records rely on the state sync
 * last set. Identical pen, brush and font definitions share one object through objectFor. finish
 * appends the end record and puts a header in front, patching the header's size and total-byte
 * fields once the header is built.
 */
#include "platform/print/emf.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/byte_order.h"
#include "platform/print/device_context.h"
#include "platform/print/picture.h"

namespace platform::print {
namespace {

enum : uint32_t {
  kHeader = 1,
  kPolyBezier = 2,
  kPolygon = 3,
  kPolyBezierTo = 5,
  kSetViewportOrg = 12,
  kEof = 14,
  kSetBkMode = 18,
  kSetPolyFillMode = 19,
  kSetTextAlign = 22,
  kSetTextColor = 24,
  kSetBkColor = 25,
  kMoveTo = 27,
  kSelectObject = 37,
  kCreatePen = 38,
  kCreateBrush = 39,
  kDeleteObject = 40,
  kEllipse = 42,
  kRectangle = 43,
  kRoundRect = 44,
  kArc = 45,
  kChord = 46,
  kPie = 47,
  kLineTo = 54,
  kArcTo = 55,
  kFillRgn = 71,
  kFrameRgn = 72,
  kInvertRgn = 73,
  kExtSelectClipRgn = 75,
  kStretchDibits = 81,
  kExtCreateFont = 82,
  kExtTextOutW = 84,
};

constexpr uint32_t kSignature = 0x464D4520;  // " EMF"
// The fixed header fields, up to and including the two micrometre sizes, add up to 108 bytes, so
// the description written by finish starts at this offset.
constexpr std::size_t kHeaderSize = 108;

// Writes the low byte first: 0x12345678 becomes 78 56 34 12.
void u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// A long is cut to 32 bits in two's complement, so -1 is written as FF FF FF FF.
void i32(std::string& out, long v) { u32(out, static_cast<uint32_t>(static_cast<int32_t>(v))); }
void u16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void rect(std::string& out, long l, long t, long r, long b) {
  i32(out, l);
  i32(out, t);
  i32(out, r);
  i32(out, b);
}
// Record bodies are padded to a multiple of four bytes before their size is taken.
void pad4(std::string& out) {
  while (out.size() % 4 != 0) out += '\0';
}

// A character above the basic plane becomes a surrogate pair. For U+1F600, v is 0xF600, giving
// 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
std::u16string utf16(const std::string& utf8) {
  std::u16string result;
  for (const auto& [c, bytes] : decodeUtf8(utf8)) {
    (void)bytes;
    if (c < 0x10000) {
      result += static_cast<char16_t>(c);
    } else {
      const char32_t v = c - 0x10000;
      result += static_cast<char16_t>(0xD800 + (v >> 10));
      result += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    }
  }
  return result;
}

// Builds a 32-byte region header (its own size, type 1, rectangle count, and bytes of rectangles
// at 16 each), then the union bounds, then each rectangle. Every inner vector must hold at least
// four values. An empty list gives zero bounds and a count of 0.
std::string regionData(const std::vector<std::vector<long>>& rects) {
  std::string out;
  long l = 0, t = 0, r = 0, b = 0;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const auto& x = rects[i];
    if (i == 0) {
      l = x[0], t = x[1], r = x[2], b = x[3];
    } else {
      l = std::min(l, x[0]), t = std::min(t, x[1]), r = std::max(r, x[2]), b = std::max(b, x[3]);
    }
  }
  u32(out, 32);
  u32(out, 1);
  u32(out, static_cast<uint32_t>(rects.size()));
  u32(out, static_cast<uint32_t>(rects.size() * 16));
  rect(out, l, t, r, b);
  for (const auto& x : rects) rect(out, x[0], x[1], x[2], x[3]);
  return out;
}

// A picture as an embedded JPEG (its original bytes) or PNG.
std::string pictureBytes(const Picture& picture, uint32_t& compression) {
  // JPEG bytes pass through unchanged with compression 4. Otherwise the pixel surface is encoded
  // to PNG in memory with compression 5, and the callback appends each chunk to the string.
  if (const std::string_view jpeg = picture.jpeg(); !jpeg.empty()) {
    compression = 4;
    return std::string(jpeg);
  }
  compression = 5;
  std::string png;
  cairo_surface_write_to_png_stream(
      picture.pixelSurface(),
      [](void* closure, const unsigned char* bytes, unsigned int n) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), n);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  return png;
}

}  // namespace

EmfRecorder::EmfRecorder(const PageGeometry& page, int dpi) : page_(page), dpi_(dpi) {}
EmfRecorder::~EmfRecorder() = default;

// The size field counts the 8 bytes of type and size: a 10-byte body padded to 12 gives 20. count_
// becomes the header's record count.
void EmfRecorder::record(uint32_t type, const std::string& body) {
  std::string padded = body;
  pad4(padded);
  u32(records_, type);
  u32(records_, static_cast<uint32_t>(padded.size() + 8));
  records_ += padded;
  ++count_;
}

// The key joins the type with the body, so a pen and a brush whose bytes happen to match never
// share an index. A repeated definition returns its earlier index without writing a record. Each
// new index comes from handles_, which finish writes as the handle count.
uint32_t EmfRecorder::objectFor(uint32_t type, const std::string& body) {
  // Objects of equal definition share one metafile object.
  const std::string key = std::to_string(type) + ":" + body;
  if (const auto found = objects_.find(key); found != objects_.end()) return found->second;
  const uint32_t index = handles_++;
  std::string out;
  u32(out, index);
  out += body;
  record(type, out);
  objects_[key] = index;
  return index;
}

void EmfRecorder::selectObject(uint32_t index) {
  std::string out;
  u32(out, index);
  record(kSelectObject, out);
}

// The first call always writes, even with no clip, because clipRecorded_ is still false. With no
// clip the region is empty and its size is 0, which under the copy mode ends clipping. Later calls
// write only when the region's bytes change.
void EmfRecorder::clip(const DeviceContext& dc) {
  std::string wanted;
  if (dc.clip()) wanted = regionData(dc.clip()->rectangles());
  if (clipRecorded_ && wanted == lastClip_) return;
  std::string out;
  u32(out, static_cast<uint32_t>(wanted.size()));
  u32(out, 5);  // copy: the region replaces the clip; without one, clipping ends
  out += wanted;
  record(kExtSelectClipRgn, out);
  lastClip_ = wanted;
  clipRecorded_ = true;
}

void EmfRecorder::sync(const DeviceContext& dc) {
  // Each attribute is written only when it differs from the value last recorded, and that value is
  // then remembered.
  auto set = [this](uint32_t type, long long value, long long& last) {
    if (value == last) return;
    std::string out;
    u32(out, static_cast<uint32_t>(value));
    record(type, out);
    last = value;
  };
  set(kSetTextColor, dc.textColour, textColour_);
  set(kSetBkColor, dc.bkColour, bkColour_);
  set(kSetBkMode, dc.bkMode, bkMode_);
  set(kSetPolyFillMode, dc.polyFillMode, fillMode_);
  set(kSetTextAlign, dc.textAlign, align_);
  // The origin recorded here is also the one brushRegion and invertRect add to their region
  // rectangles.
  if (dc.originX != originX_ || dc.originY != originY_) {
    std::string out;
    i32(out, dc.originX);
    i32(out, dc.originY);
    record(kSetViewportOrg, out);
    originX_ = dc.originX;
    originY_ = dc.originY;
  }
  // Selection compares object pointers, so a new pen with the same values is selected again, but
  // objectFor stops its definition from being recorded twice. A null pen leaves the previous
  // selection in place.
  if (dc.pen && dc.pen.get() != pen_) {
    std::string body;
    u32(body, static_cast<uint32_t>(dc.pen->style));
    i32(body, dc.pen->width);
    i32(body, 0);
    u32(body, dc.pen->colour);
    selectObject(objectFor(kCreatePen, body));
    pen_ = dc.pen.get();
  }
  if (dc.brush && dc.brush.get() != brush_) {
    std::string body;
    u32(body, static_cast<uint32_t>(dc.brush->style));
    u32(body, dc.brush->colour);
    u32(body, static_cast<uint32_t>(dc.brush->hatch));
    selectObject(objectFor(kCreateBrush, body));
    brush_ = dc.brush.get();
  }
  if (dc.font && dc.font.get() != font_) {
    const Font& f = *dc.font;
    std::string body;
    // A negative height asks for the em height in pixels. Escapement is written twice, once for
    // escapement and once for orientation. Weight is 700 for bold and 400 otherwise.
    i32(body, -std::lround(f.emPixels()));
    i32(body, f.requestedWidth());
    i32(body, f.escapement());
    i32(body, f.escapement());
    i32(body, f.bold() ? 700 : 400);
    body += static_cast<char>(f.italic() ? 1 : 0);
    body += static_cast<char>(f.underline() ? 1 : 0);
    body += static_cast<char>(f.strikeout() ? 1 : 0);
    body += static_cast<char>(1);  // default character set
    body += static_cast<char>(4);  // TrueType preferred
    body += std::string(3, '\0');
    // The face name is cut to 31 units and padded to 32, so a terminating zero is always present.
    std::u16string face = utf16(f.file().family()).substr(0, 31);
    face.resize(32, u'\0');
    for (const char16_t c : face) u16(body, static_cast<uint16_t>(c));
    selectObject(objectFor(kExtCreateFont, body));
    font_ = dc.font.get();
  }
  clip(dc);
}

void EmfRecorder::rectangle(long left, long top, long right, long bottom) {
  std::string out;
  rect(out, left, top, right, bottom);
  record(kRectangle, out);
}

void EmfRecorder::roundRect(long left, long top, long right, long bottom, long ellipseWidth, long ellipseHeight) {
  std::string out;
  rect(out, left, top, right, bottom);
  i32(out, ellipseWidth);
  i32(out, ellipseHeight);
  record(kRoundRect, out);
}

void EmfRecorder::ellipse(long left, long top, long right, long bottom) {
  std::string out;
  rect(out, left, top, right, bottom);
  record(kEllipse, out);
}

void EmfRecorder::arc(int kind, long left, long top, long right, long bottom, long xs, long ys, long xe, long ye) {
  static constexpr uint32_t kTypes[] = {kArc, kArcTo, kChord, kPie};
  std::string out;
  rect(out, left, top, right, bottom);
  i32(out, xs);
  i32(out, ys);
  i32(out, xe);
  i32(out, ye);
  // The kind is clamped to 0..3, which indexes kTypes in ArcKind order.
  record(kTypes[std::clamp(kind, 0, 3)], out);
}

void EmfRecorder::polygon(const std::vector<std::pair<long, long>>& points) { poly(kPolygon, points); }

void EmfRecorder::polyBezier(const std::vector<std::pair<long, long>>& points, bool fromCurrent) {
  poly(fromCurrent ? kPolyBezierTo : kPolyBezier, points);
}

// The bounds are the extremes of the points. An empty list writes zero bounds and a count of 0.
void EmfRecorder::poly(uint32_t type, const std::vector<std::pair<long, long>>& points) {
  std::string out;
  long l = 0, t = 0, r = 0, b = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto [x, y] = points[i];
    if (i == 0) {
      l = r = x, t = b = y;
    } else {
      l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
    }
  }
  rect(out, l, t, r, b);
  u32(out, static_cast<uint32_t>(points.size()));
  for (const auto& [x, y] : points) {
    i32(out, x);
    i32(out, y);
  }
  record(type, out);
}

void EmfRecorder::moveTo(long x, long y) {
  std::string out;
  i32(out, x);
  i32(out, y);
  record(kMoveTo, out);
}

void EmfRecorder::lineTo(long x, long y) {
  std::string out;
  i32(out, x);
  i32(out, y);
  record(kLineTo, out);
}

void EmfRecorder::fillRect(long left, long top, long right, long bottom, const Brush& with) {
  brushRegion(kFillRgn, left, top, right, bottom, with);
}

void EmfRecorder::frameRect(long left, long top, long right, long bottom, const Brush& with) {
  brushRegion(kFrameRgn, left, top, right, bottom, with);
}

// A rectangle region filled or framed (one pixel) with a brush of its own.
void EmfRecorder::brushRegion(uint32_t type, long left, long top, long right, long bottom, const Brush& with) {
  std::string body;
  u32(body, static_cast<uint32_t>(with.style));
  u32(body, with.colour);
  u32(body, static_cast<uint32_t>(with.hatch));
  const uint32_t brush = objectFor(kCreateBrush, body);
  // The region rectangle is shifted by the origin sync last wrote, while the bounds stay as given.
  // With origin (100,50), the rectangle 0,0,10,10 becomes the region 100,50,110,60.
  const std::string region = regionData({{left + originX_, top + originY_, right + originX_, bottom + originY_}});
  std::string out;
  rect(out, left, top, right, bottom);
  u32(out, static_cast<uint32_t>(region.size()));
  u32(out, brush);
  // Only frame records carry a frame width and height, both 1.
  if (type == kFrameRgn) {
    i32(out, 1);
    i32(out, 1);
  }
  out += region;
  record(type, out);
}

void EmfRecorder::invertRect(long left, long top, long right, long bottom) {
  const std::string region = regionData({{left + originX_, top + originY_, right + originX_, bottom + originY_}});
  std::string out;
  rect(out, left, top, right, bottom);
  u32(out, static_cast<uint32_t>(region.size()));
  out += region;
  record(kInvertRgn, out);
}

void EmfRecorder::textOut(long x, long y, const std::string& utf8, const std::vector<long>& advances) {
  const std::u16string text = utf16(utf8);
  std::string out;
  long width = 0;
  for (const long a : advances) width += a;
  // The bounds have zero height at y and a width equal to the sum of the advances.
  rect(out, x, y, x + width, y);
  u32(out, 1);  // compatible graphics mode
  u32(out, 0);  // no scaling (0.0f)
  u32(out, 0);
  i32(out, x);
  i32(out, y);
  u32(out, static_cast<uint32_t>(text.size()));
  // 8 bytes of record header, 16 of bounds, 12 of mode and scales, and 40 of the text fields
  // before the string add up to 76. The string's byte length is rounded up to a multiple of four:
  // 3 units give 6 bytes, which round to 8. The advances follow at offset 76 plus that length,
  // matching the pad4 below.
  const uint32_t offString = 76;
  std::size_t stringBytes = text.size() * 2;
  stringBytes += stringBytes % 4;
  u32(out, offString);
  u32(out, 0);
  rect(out, 0, 0, -1, -1);
  u32(out, static_cast<uint32_t>(offString + stringBytes));
  for (const char16_t c : text) u16(out, static_cast<uint16_t>(c));
  pad4(out);
  // One advance per UTF-16 unit: a character outside the basic plane gives its second unit none.
  std::size_t k = 0;
  // k counts characters, not UTF-16 units, so advances has one entry per decoded character.
  // Characters beyond the end of advances get 0.
  for (const auto& [c, n] : decodeUtf8(utf8)) {
    (void)n;
    i32(out, k < advances.size() ? advances[k] : 0);
    if (c >= 0x10000) i32(out, 0);
    ++k;
  }
  record(kExtTextOutW, out);
}

void EmfRecorder::picture(const Picture& picture, long x, long y, long width, long height) {
  uint32_t compression = 0;
  const std::string bits = pictureBytes(picture, compression);
  std::string out;
  // The bounds are inclusive, hence the -1 on each side. The source is the whole picture and the
  // destination is width by height.
  rect(out, x, y, x + width - 1, y + height - 1);
  i32(out, x);
  i32(out, y);
  i32(out, 0);
  i32(out, 0);
  i32(out, picture.width());
  i32(out, picture.height());
  u32(out, 80);  // the bitmap header follows the fixed part
  u32(out, 40);
  u32(out, 120);  // the bits follow the bitmap header
  u32(out, static_cast<uint32_t>(bits.size()));
  u32(out, 0);           // RGB colours
  u32(out, 0x00CC0020);  // copy
  i32(out, width);
  i32(out, height);
  u32(out, 40);
  i32(out, picture.width());
  i32(out, picture.height());
  u16(out, 1);
  u16(out, 0);
  u32(out, compression);
  u32(out, static_cast<uint32_t>(bits.size()));
  // Dots per inch become pixels per metre: 300 dpi gives lround(11811.02) = 11811.
  i32(out, std::lround(picture.xDpi() / 0.0254));
  i32(out, std::lround(picture.yDpi() / 0.0254));
  u32(out, 0);
  u32(out, 0);
  out += bits;
  record(kStretchDibits, out);
}

std::string EmfRecorder::finish(long widthPixels, long heightPixels, long widthMm, long heightMm) {
  record(kEof, std::string("\0\0\0\0\x10\0\0\0\x14\0\0\0", 12));
  // Two strings, each ending in a zero, then one more zero. The header records the length in
  // UTF-16 units.
  std::u16string description = u"qvprinter";
  description += u'\0';
  description += u"emf file";
  description += u'\0';
  description += u'\0';
  std::string header;
  u32(header, kHeader);
  u32(header, 0);  // size, below
  rect(header, 0, 0, page_.printableWidth - 1, page_.printableHeight - 1);
  // The frame is in hundredths of a millimetre, rounded to whole millimetres first. 2400 pixels at
  // 300 dpi is 203.2 mm, which rounds to 203 and is written as 20300.
  const long frameWidth = std::lround(page_.printableWidth * 25.4 / dpi_) * 100;
  const long frameHeight = std::lround(page_.printableHeight * 25.4 / dpi_) * 100;
  rect(header, 0, 0, frameWidth, frameHeight);
  u32(header, kSignature);
  u32(header, 0x10000);
  u32(header, 0);  // bytes, below
  // The count includes the header record itself.
  u32(header, count_ + 1);
  u16(header, handles_);
  u16(header, 0);
  u32(header, static_cast<uint32_t>(description.size()));
  u32(header, kHeaderSize);
  u32(header, 0);
  i32(header, widthPixels);
  i32(header, heightPixels);
  i32(header, widthMm);
  i32(header, heightMm);
  u32(header, 0);
  u32(header, 0);
  u32(header, 0);
  i32(header, widthMm * 1000);
  i32(header, heightMm * 1000);
  for (const char16_t c : description) u16(header, static_cast<uint16_t>(c));
  pad4(header);
  // Offset 4 holds the header's own size and offset 48 the total byte count. Both are known only
  // once the description and its padding are in place.
  base::putLe32(base::bytes(header.data() + 4), static_cast<uint32_t>(header.size()));
  base::putLe32(base::bytes(header.data() + 48), static_cast<uint32_t>(header.size() + records_.size()));
  return header + records_;
}

}  // namespace platform::print
