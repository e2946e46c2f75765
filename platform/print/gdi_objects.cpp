/*
 * Builds a font of a pixel size from a font file: the constructor scales the file's unit metrics
 * by em over units per em, and a requested width stretches glyphs horizontally through xScale_,
 * which advance applies to each glyph's unit advance.
 */
#include "platform/print/gdi_objects.h"

#include <cmath>

namespace platform::print {

Font::Font(std::shared_ptr<FontFile> file, double emPixels, long width, long escapement, bool bold, bool italic,
           bool underline, bool strikeout)
    : file_(std::move(file)),
      em_(emPixels),
      width_(width),
      escapement_(escapement),
      bold_(bold),
      italic_(italic),
      underline_(underline),
      strikeout_(strikeout) {
  const double scale = em_ / file_->unitsPerEm();
  ascent_ = std::lround(file_->ascent() * scale);
  descent_ = std::lround(file_->descent() * scale);
  const long natural = std::lround(file_->averageWidth() * scale);
  if (width_ > 0 && natural > 0) {
    // e.g. em 20, 2048 units and average width 1000 give natural 10; width 15 gives 1.5.
    xScale_ = static_cast<double>(width_) / natural;
    averageWidth_ = width_;
  } else {
    averageWidth_ = natural;
  }
}

double Font::advance(uint32_t glyph) const { return file_->advance(glyph) * em_ / file_->unitsPerEm() * xScale_; }

cairo_font_face_t* Font::cairoFace() const { return file_->cairoFace(); }

}  // namespace platform::print
