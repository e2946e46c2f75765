// The drawing objects of a device context: pens, brushes and fonts, each fixed once created.
// Colours are 0xBBGGRR numbers (red in the low byte), sizes in device pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/print/font_file.h"

typedef struct _cairo_font_face cairo_font_face_t;

namespace platform::print {

// Styles: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 none, 6 solid inside the frame.
struct Pen {
  int style = 0;
  long width = 0;  // 0: one pixel
  uint32_t colour = 0;
};

// Styles: 0 solid, 1 hollow, 2 hatched (hatch 0 horizontal, 1 vertical, 2 forward diagonal,
// 3 backward diagonal, 4 cross, 5 diagonal cross); other styles paint solid.
struct Brush {
  int style = 0;
  uint32_t colour = 0;
  int hatch = 0;
};

// A font: a font file at an em height, optionally widened or narrowed to an average character width,
// turned by an angle. Its metrics are whole pixels as the printing interface reports them.
class Font {
 public:
  // emPixels: the character height without internal leading; width: the wanted average character
  // width (0: the font's own); escapement in tenths of a degree, counter-clockwise.
  Font(std::shared_ptr<FontFile> file, double emPixels, long width, long escapement, bool bold, bool italic,
       bool underline, bool strikeout);
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const FontFile& file() const { return *file_; }
  double emPixels() const { return em_; }
  long requestedWidth() const { return width_; }
  long escapement() const { return escapement_; }
  bool bold() const { return bold_; }
  bool italic() const { return italic_; }
  bool underline() const { return underline_; }
  bool strikeout() const { return strikeout_; }
  double xScale() const { return xScale_; }

  long ascent() const { return ascent_; }
  long descent() const { return descent_; }
  long height() const { return ascent_ + descent_; }
  long averageWidth() const { return averageWidth_; }
  long overhang() const { return 0; }  // outline fonts have none

  // Advance of a glyph in pixels.
  double advance(uint32_t glyph) const;
  // The face for cairo: the file's own.
  cairo_font_face_t* cairoFace() const;

 private:
  std::shared_ptr<FontFile> file_;
  double em_;
  long width_, escapement_;
  bool bold_, italic_, underline_, strikeout_;
  double xScale_ = 1;
  long ascent_ = 0, descent_ = 0, averageWidth_ = 0;
};

}  // namespace platform::print
