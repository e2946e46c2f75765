// Pictures (BMP, JPEG, GIF, PNG and what else gdk-pixbuf reads) as cairo surfaces. A JPEG keeps its
// original bytes beside the pixels, so that a PDF embeds the file as it is instead of a larger
// re-encoded copy; a PDF never reads its pixels, so they are decoded only when something asks for
// them (pixel(), pixelSurface()). Until then a JPEG's surface for a PDF is an empty recording surface
// of its size that only carries the bytes: cairo copies every image surface that a finished page
// used when it is destroyed, which for a full-page form costs more than drawing the page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

typedef struct _cairo_surface cairo_surface_t;

namespace platform::print {

class Picture {
 public:
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // The picture of the file; nothing when it is missing or no picture.
  static std::shared_ptr<Picture> load(const std::string& path);
  // The picture of a file's bytes; nothing when they are no picture.
  static std::shared_ptr<Picture> fromBytes(std::string bytes);
  // A picture of 32-bit pixels 0xAARRGGBB (premultiplied alpha, rows of width pixels).
  static std::shared_ptr<Picture> fromPixels(int width, int height, const uint32_t* pixels);

  int width() const { return width_; }
  int height() const { return height_; }
  // Resolution stored in the file, else 96 dots per inch.
  double xDpi() const { return xDpi_; }
  double yDpi() const { return yDpi_; }
  // The surface for a PDF page: a JPEG's pixels may not be decoded yet.
  cairo_surface_t* surface() const { return surface_; }
  // The JPEG file the picture came from, kept for embedding as it is; empty for other pictures.
  std::string_view jpeg() const;
  // The surface with its pixels decoded.
  cairo_surface_t* pixelSurface() const;
  // The colour of a pixel as 0xRRGGBB (alpha ignored).
  uint32_t pixel(int x, int y) const;

 private:
  Picture() = default;
  static std::shared_ptr<Picture> decode(const std::string& bytes);
  bool fillFrom(const std::string& bytes) const;

  cairo_surface_t* surface_ = nullptr;         // what a PDF page draws
  mutable cairo_surface_t* pixels_ = nullptr;  // the decoded image; surface_ itself unless a JPEG waits
  int width_ = 0, height_ = 0;
  double xDpi_ = 96, yDpi_ = 96;
};

}  // namespace platform::print
