#include "platform/print/gdi_objects.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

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
    xScale_ = static_cast<double>(width_) / natural;
    averageWidth_ = width_;
  } else {
    averageWidth_ = natural;
  }
}

Font::~Font() {
  if (face_ != nullptr) cairo_font_face_destroy(face_);
}

double Font::advance(uint32_t glyph) const { return file_->advance(glyph) * em_ / file_->unitsPerEm() * xScale_; }

cairo_font_face_t* Font::cairoFace() const {
  if (face_ == nullptr) {
    // Made from our own FreeType face: cairo never looks a font up by name. The face keeps its file
    // (and with it the FreeType face) alive for as long as cairo holds on to it.
    static const cairo_user_data_key_t kFileKey{};
    face_ = cairo_ft_font_face_create_for_ft_face(static_cast<FT_Face>(file_->face()), FT_LOAD_NO_HINTING);
    auto* keep = new std::shared_ptr<FontFile>(file_);
    if (cairo_font_face_set_user_data(face_, &kFileKey, keep, [](void* p) {
          delete static_cast<std::shared_ptr<FontFile>*>(p);
        }) != CAIRO_STATUS_SUCCESS) {
      delete keep;
    }
  }
  return face_;
}

}  // namespace platform::print
