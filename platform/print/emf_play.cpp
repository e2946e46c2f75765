/*
 * Replays a recorded page onto a device context. playMetafile checks the header, derives x and y
 * scale factors from the header's device size and the target pixel size, then walks the records in
 * order, each read through a Reader bounded by that record's own size. Create records fill a
 * handle-indexed table of pens, brushes and fonts, and select records put those objects into the
 * context, so a create must come before its select in the stream. Attribute records set context
 * fields directly, and drawing records scale their coordinates and call the matching context
 * method. Pen, brush, font, clip and origin are saved before the walk and put back once it
 * finishes.
 */
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <variant>

#include "base/byte_order.h"
#include "platform/print/device_context.h"
#include "platform/print/emf.h"
#include "platform/print/font_file.h"
#include "platform/print/picture.h"

namespace platform::print {
namespace {

// Reads the records of a metafile; every read is checked against the record's own size.
class Reader {
 public:
  // at and size mark one record's span; has() accepts a read only when offset plus n bytes ends at
  // or before at plus size.
  Reader(const std::string& bytes, std::size_t at, std::size_t size) : bytes_(bytes), at_(at), end_(at + size) {}
  bool has(std::size_t offset, std::size_t n) const { return at_ + offset + n <= end_; }
  // A read past the record gives 0 rather than failing, so a short record plays with its missing
  // fields as zeros; e.g. u32(20) on an 8-byte record returns 0.
  uint32_t u32(std::size_t offset) const {
    return has(offset, 4) ? base::getLe32(base::bytes(bytes_.data() + at_ + offset)) : 0;
  }
  // The same four bytes read as signed, for coordinates that may be negative.
  long i32(std::size_t offset) const { return static_cast<int32_t>(u32(offset)); }
  uint16_t u16(std::size_t offset) const {
    return has(offset, 2) ? base::getLe16(base::bytes(bytes_.data() + at_ + offset)) : 0;
  }
  std::string slice(std::size_t offset, std::size_t n) const {
    return has(offset, n) ? bytes_.substr(at_ + offset, n) : std::string();
  }

 private:
  const std::string& bytes_;
  std::size_t at_, end_;
};

// Converts UTF-16 to UTF-8 one code point at a time; a high surrogate followed by another unit is
// joined with it, e.g. D83D DE00 gives 0x1F600, written as F0 9F 98 80.
std::string utf8Of(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    // Byte count by range: below 0x80 one byte, below 0x800 two, below 0x10000 three, otherwise
    // four.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

using PlayObject = std::variant<std::shared_ptr<const Pen>, std::shared_ptr<const Brush>, std::shared_ptr<const Font>>;

}  // namespace

bool playMetafile(const std::string& bytes, DeviceContext& dc, long width, long height, FontLibrary& fonts) {
  const Reader header(bytes, 0, bytes.size());
  // The 88-byte minimum keeps the header fields read here and next (offsets 0, 40, 72 and 76)
  // inside the bytes.
  if (bytes.size() < 88 || header.u32(0) != 1 || header.u32(40) != 0x464D4520) return false;
  const long deviceWidth = header.i32(72), deviceHeight = header.i32(76);
  if (deviceWidth <= 0 || deviceHeight <= 0) return false;
  // Maps device units to target pixels; e.g. a device width of 4960 played into 2480 pixels gives
  // sx 0.5, so x 1000 lands at 500.
  const double sx = static_cast<double>(width) / deviceWidth, sy = static_cast<double>(height) / deviceHeight;
  auto X = [sx](long v) { return std::lround(v * sx); };
  auto Y = [sy](long v) { return std::lround(v * sy); };

  // Handle number to object; a later create with the same handle replaces the entry, and a delete
  // only erases the entry without touching what the context has selected.
  std::map<uint32_t, PlayObject> objects;
  const auto savedPen = dc.pen;
  const auto savedBrush = dc.brush;
  const auto savedFont = dc.font;
  const auto savedClip = dc.clip();
  const long savedX = dc.originX, savedY = dc.originY;
  std::size_t at = 0;
  while (at + 8 <= bytes.size()) {
    const Reader head(bytes, at, 8);
    const uint32_t type = head.u32(0), size = head.u32(4);
    // A bad size makes the whole play fail, because the position of every following record depends
    // on it.
    if (size < 8 || size % 4 != 0 || at + size > bytes.size()) return false;
    const Reader r(bytes, at, size);
    auto box = [&](std::size_t o) {
      return std::array<long, 4>{X(r.i32(o)), Y(r.i32(o + 4)), X(r.i32(o + 8)), Y(r.i32(o + 12))};
    };
    // A count followed by x,y pairs of 8 bytes; the loop stops at the record's end, so a count
    // larger than the data yields only the points present.
    auto points = [&](std::size_t countAt) {
      std::vector<Point> list;
      const uint32_t n = r.u32(countAt);
      for (uint32_t i = 0; i < n && r.has(countAt + 4 + 8 * i, 8); ++i) {
        list.emplace_back(X(r.i32(countAt + 4 + 8 * i)), Y(r.i32(countAt + 8 + 8 * i)));
      }
      return list;
    };
    // The rectangle count sits at o+8 and the rectangles start at o+32, 16 bytes each; they are
    // unioned into one region.
    auto region = [&](std::size_t o) {
      Region result;
      const uint32_t n = r.u32(o + 8);
      for (uint32_t i = 0; i < n && r.has(o + 32 + 16 * i, 16); ++i) {
        const std::size_t p = o + 32 + 16 * i;
        result = Region::combine(
            result, Region::rectangle(X(r.i32(p)), Y(r.i32(p + 4)), X(r.i32(p + 8)), Y(r.i32(p + 12))), Combine::kOr);
      }
      return result;
    };
    switch (type) {
      // Jumping to the end skips the step to the next record and ends the loop, ignoring any bytes
      // after this record.
      case 14: at = bytes.size(); continue;  // end of file
      case 12:
        dc.originX = X(r.i32(8));
        dc.originY = Y(r.i32(12));
        break;
      case 18: dc.bkMode = static_cast<int>(r.u32(8)); break;
      case 19: dc.polyFillMode = static_cast<int>(r.u32(8)); break;
      case 22: dc.textAlign = r.u32(8); break;
      case 24: dc.textColour = r.u32(8); break;
      case 25: dc.bkColour = r.u32(8); break;
      case 27: dc.moveTo(X(r.i32(8)), Y(r.i32(12))); break;
      case 54: dc.lineTo(X(r.i32(8)), Y(r.i32(12))); break;
      case 38:
        // The pen width is scaled by the x factor only.
        objects[r.u32(8)] = std::make_shared<const Pen>(Pen{static_cast<int>(r.u32(12)), X(r.i32(16)), r.u32(24)});
        break;
      case 39:
        objects[r.u32(8)] =
            std::make_shared<const Brush>(Brush{static_cast<int>(r.u32(12)), r.u32(16), static_cast<int>(r.u32(20))});
        break;
      case 82: {
        std::u16string face;
        for (std::size_t i = 0; i < 32; ++i) {
          const char16_t c = static_cast<char16_t>(r.u16(40 + 2 * i));
          if (c == 0) break;
          face += c;
        }
        // A weight of 600 or more counts as bold; each flag byte counts only when it is exactly 1.
        const bool bold = r.i32(28) >= 600, italic = r.slice(32, 1) == std::string(1, '\1');
        // When the library returns no file the handle stays unset, so a later select of it is
        // ignored and the context keeps its current font.
        std::shared_ptr<FontFile> file = fonts.find(utf8Of(face), bold, italic);
        if (file) {
          // The height is scaled by sy and taken as its absolute value, so a negative height gives
          // the same pixel size as a positive one.
          objects[r.u32(8)] = std::make_shared<const Font>(file, std::fabs(r.i32(12) * sy), X(r.i32(16)), r.i32(20),
                                                           bold, italic, r.slice(33, 1) == std::string(1, '\1'),
                                                           r.slice(34, 1) == std::string(1, '\1'));
        }
        break;
      }
      case 37: {
        const auto found = objects.find(r.u32(8));
        if (found == objects.end()) break;
        // A handle holds exactly one kind, and only the matching context slot changes.
        if (const auto* p = std::get_if<std::shared_ptr<const Pen>>(&found->second)) dc.pen = *p;
        if (const auto* b = std::get_if<std::shared_ptr<const Brush>>(&found->second)) dc.brush = *b;
        if (const auto* f = std::get_if<std::shared_ptr<const Font>>(&found->second)) dc.font = *f;
        break;
      }
      case 40: objects.erase(r.u32(8)); break;
      case 42: {
        const auto b = box(8);
        dc.ellipse(b[0], b[1], b[2], b[3]);
        break;
      }
      case 43: {
        const auto b = box(8);
        dc.rectangle(b[0], b[1], b[2], b[3]);
        break;
      }
      case 44: {
        const auto b = box(8);
        dc.roundRect(b[0], b[1], b[2], b[3], X(r.i32(24)), Y(r.i32(28)));
        break;
      }
      case 45:
      case 46:
      case 47:
      case 55: {
        const auto b = box(8);
        // The four arc-like record types share one layout: bounds, then start and end points at 24
        // and 32.
        const ArcKind kind = type == 45   ? ArcKind::kArc
                             : type == 46 ? ArcKind::kChord
                             : type == 47 ? ArcKind::kPie
                                          : ArcKind::kArcTo;
        dc.arc(kind, b[0], b[1], b[2], b[3], {X(r.i32(24)), Y(r.i32(28))}, {X(r.i32(32)), Y(r.i32(36))});
        break;
      }
      case 3: dc.polygon(points(24)); break;
      case 2: dc.polyBezier(points(24), false); break;
      case 5: dc.polyBezier(points(24), true); break;
      case 75:
        // A zero in the first field clears the clip; otherwise the region beginning at 16 replaces
        // it.
        if (r.u32(8) == 0) {
          dc.setClip(std::nullopt);
        } else {
          dc.setClip(region(16));
        }
        break;
      case 71:
      case 72: {
        const auto found = objects.find(r.u32(28));
        const auto* brush =
            found != objects.end() ? std::get_if<std::shared_ptr<const Brush>>(&found->second) : nullptr;
        // Fill and frame records place their region at different offsets; only the region's bounds
        // are drawn, so several rectangles are filled or framed as their bounding box.
        const Region area = region(type == 71 ? 32 : 40);
        const auto b = area.bounds();
        if (brush != nullptr && !area.empty()) {
          // Region coordinates are already scaled page positions, so the origin is zeroed for the
          // call; otherwise an origin set by an earlier record would shift them again.
          const long ox = dc.originX, oy = dc.originY;
          dc.originX = dc.originY = 0;
          if (type == 71)
            dc.fillRect(b[0], b[1], b[2], b[3], **brush);
          else
            dc.frameRect(b[0], b[1], b[2], b[3], **brush);
          dc.originX = ox;
          dc.originY = oy;
        }
        break;
      }
      case 73: {
        const auto b = region(28).bounds();
        const long ox = dc.originX, oy = dc.originY;
        dc.originX = dc.originY = 0;
        dc.invertRect(b[0], b[1], b[2], b[3]);
        dc.originX = ox;
        dc.originY = oy;
        break;
      }
      case 84: {
        // Character count at 44 and string offset at 48; characters past the record's end are
        // dropped, and the reference point comes from 36 and 40.
        const uint32_t n = r.u32(44), offString = r.u32(48);
        std::u16string text;
        for (uint32_t i = 0; i < n && r.has(offString + 2 * i, 2); ++i)
          text += static_cast<char16_t>(r.u16(offString + 2 * i));
        dc.textOut(X(r.i32(36)), Y(r.i32(40)), utf8Of(text));
        break;
      }
      case 81: {
        const uint32_t offBmi = r.u32(48), offBits = r.u32(56), cbBits = r.u32(60);
        const uint32_t compression = r.u32(offBmi + 16);
        // Only compression values 4 and 5 are played, their bits handed to Picture::fromBytes; any
        // other bitmap draws nothing.
        if (compression == 4 || compression == 5) {
          std::shared_ptr<Picture> picture = Picture::fromBytes(r.slice(offBits, cbBits));
          // Destination position from 24 and 28, size from 72 and 76, both scaled.
          if (picture) dc.drawPicture(*picture, X(r.i32(24)), Y(r.i32(28)), X(r.i32(72)), Y(r.i32(76)));
        }
        break;
      }
      default: break;  // records of other writers are passed over
    }
    at += size;
  }
  dc.pen = savedPen;
  dc.brush = savedBrush;
  dc.font = savedFont;
  dc.setClip(savedClip);
  dc.originX = savedX;
  dc.originY = savedY;
  return true;
}

}  // namespace platform::print
