// Pages as enhanced metafiles: a device context with a recorder writes each drawing operation as a
// metafile record (objects, attributes, shapes, text with its character positions, pictures as
// embedded JPEG or PNG), and a recorded page can be played back onto another device context.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/print/dev_mode.h"

namespace platform::print {

class DeviceContext;
class Picture;
struct Pen;
struct Brush;
class Font;
class Region;
class FontLibrary;

class EmfRecorder {
 public:
  // A page of that geometry at that resolution: frame and bounds from the printable area.
  EmfRecorder(const PageGeometry& page, int dpi);
  ~EmfRecorder();
  EmfRecorder(const EmfRecorder&) = delete;
  EmfRecorder& operator=(const EmfRecorder&) = delete;

  // Brings the recorded objects and attributes up to the context's before a drawing record.
  void sync(const DeviceContext& dc);

  void rectangle(long left, long top, long right, long bottom);
  void roundRect(long left, long top, long right, long bottom, long ellipseWidth, long ellipseHeight);
  void ellipse(long left, long top, long right, long bottom);
  void arc(int kind, long left, long top, long right, long bottom, long xs, long ys, long xe, long ye);
  void polygon(const std::vector<std::pair<long, long>>& points);
  void polyBezier(const std::vector<std::pair<long, long>>& points, bool fromCurrent);
  void moveTo(long x, long y);
  void lineTo(long x, long y);
  void fillRect(long left, long top, long right, long bottom, const Brush& with);
  void frameRect(long left, long top, long right, long bottom, const Brush& with);
  void invertRect(long left, long top, long right, long bottom);
  // UTF-8 text at its reference point with each character's advance.
  void textOut(long x, long y, const std::string& utf8, const std::vector<long>& advances);
  void picture(const Picture& picture, long x, long y, long width, long height);

  // The finished metafile; the header's device size set to the printable size in pixels and
  // millimetres given.
  std::string finish(long widthPixels, long heightPixels, long widthMm, long heightMm);

 private:
  void record(uint32_t type, const std::string& body);
  uint32_t objectFor(uint32_t type, const std::string& body);
  void poly(uint32_t type, const std::vector<std::pair<long, long>>& points);
  void brushRegion(uint32_t type, long left, long top, long right, long bottom, const Brush& with);
  void selectObject(uint32_t index);
  void clip(const DeviceContext& dc);

  PageGeometry page_;
  int dpi_;
  std::string records_;
  uint32_t count_ = 0;
  uint16_t handles_ = 1;
  std::map<std::string, uint32_t> objects_;  // recorded pens, brushes and fonts by definition
  const void* pen_ = nullptr;
  const void* brush_ = nullptr;
  const void* font_ = nullptr;
  long long textColour_ = -1, bkColour_ = -1, bkMode_ = -1, fillMode_ = -1, align_ = -1;
  long originX_ = 0, originY_ = 0;
  bool clipRecorded_ = false;
  std::string lastClip_;
};

// Plays a recorded page onto the context, scaled into width x height pixels; false when the bytes
// are no metafile.
bool playMetafile(const std::string& bytes, DeviceContext& dc, long width, long height, FontLibrary& fonts);

}  // namespace platform::print
