/*
 * Turns picture files into cairo surfaces for printing. fromBytes first asks jpegHeader whether
 * the bytes are a JPEG it accepts. Such a picture gets an empty recording surface that carries
 * only the file as JPEG mime data, and fillFrom decodes its pixels on the first pixelSurface or
 * pixel call. Every other picture goes through decode, which reads size and resolution with
 * gdk-pixbuf and fills one image surface that serves as both surface_ and pixels_.
 */
#include "platform/print/picture.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/xbase_number.h"
#include "platform/file/file.h"

namespace platform::print {
namespace {

double dpiOption(GdkPixbuf* pixbuf, const char* key) {
  const gchar* value = gdk_pixbuf_get_option(pixbuf, key);
  // A value that is missing or parses to zero or less gives 96.
  const double dpi = value != nullptr ? base::val(value) : 0.0;
  return dpi > 0 ? dpi : 96.0;
}

bool isJpeg(const std::string& bytes) {
  return bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

// Windows bitmaps carry their resolution in pixels per metre; gdk-pixbuf does not report it.
void bmpDpi(const std::string& bytes, double& x, double& y) {
  // 54 bytes reach past offset 45, the last byte read below.
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return;
  auto le32 = [&](std::size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
                                static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
                                static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
                                static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24);
  };
  if (le32(14) < 40) return;  // the old core header has no resolution
  const int32_t xppm = le32(38), yppm = le32(42);
  // Pixels per metre times 0.0254 gives dots per inch, so 3780 becomes 96.012. A zero or negative
  // field leaves the value gdk-pixbuf gave.
  if (xppm > 0) x = xppm * 0.0254;
  if (yppm > 0) y = yppm * 0.0254;
}

struct JpegHeader {
  int width = 0, height = 0, components = 0;
  // Both axes start at 96 and keep it unless a resolution segment gives positive values.
  double xDpi = 96, yDpi = 96;
};

// The frame header of a baseline or progressive JPEG that cairo can embed as it is, with the JFIF
// resolution; nothing for anything else.
std::optional<JpegHeader> jpegHeader(const std::string& bytes) {
  if (!isJpeg(bytes)) return std::nullopt;
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  JpegHeader header;
  // Parsing starts after the two bytes isJpeg tested. Each segment is 0xFF, a marker byte, a
  // big-endian length that counts its own two bytes, then the body.
  std::size_t at = 2;
  while (at + 4 <= bytes.size()) {
    // Any byte but 0xFF where a segment should start ends the search with nothing.
    if (byte(at) != 0xFF) return std::nullopt;
    const unsigned char marker = byte(at + 1);
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    const std::size_t length = static_cast<std::size_t>(byte(at + 2) << 8 | byte(at + 3));
    // A length below 2, or one running past the end, rejects the file. For example, at 2 with
    // length 16 the segment covers bytes 2 to 19, and the next starts at 20.
    if (length < 2 || at + 2 + length > bytes.size()) return std::nullopt;
    const std::size_t body = at + 4;
    // A length of 14 leaves 12 body bytes: the five-byte tag, two skipped bytes, the units byte,
    // and both 16-bit densities at body+8 to body+11.
    if (marker == 0xE0 && length >= 14 && bytes.compare(body, 5, std::string("JFIF\0", 5)) == 0) {
      const int units = byte(body + 7);
      const int x = byte(body + 8) << 8 | byte(body + 9), y = byte(body + 10) << 8 | byte(body + 11);
      if (units == 1 && x > 0 && y > 0) {
        header.xDpi = x;
        header.yDpi = y;
      } else if (units == 2 && x > 0 && y > 0) {
        // For units 2 the densities are multiplied by 2.54, so 118 becomes 299.72 dots per inch.
        // Other units, or a zero density, keep 96.
        header.xDpi = x * 2.54;
        header.yDpi = y * 2.54;
      }
    } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      // A length of 8 gives six body bytes: one skipped byte, the height, the width and the
      // component count at body+5.
      if (length < 8) return std::nullopt;
      header.height = byte(body + 1) << 8 | byte(body + 2);
      header.width = byte(body + 3) << 8 | byte(body + 4);
      header.components = byte(body + 5);
      // Only a nonzero size with one or three components is embedded as it is. Anything else
      // returns nothing, and fromBytes then decodes the picture instead.
      if (header.width <= 0 || header.height <= 0 || (header.components != 1 && header.components != 3)) {
        return std::nullopt;
      }
      return header;
    } else if (marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      return std::nullopt;  // other codings: decoded at once
    }
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

Picture::~Picture() {
  // decode and fromPixels make pixels_ and surface_ the same surface, so it is destroyed only
  // once. A JPEG whose pixels were decoded owns two surfaces.
  if (pixels_ != nullptr && pixels_ != surface_) cairo_surface_destroy(pixels_);
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

std::string_view Picture::jpeg() const {
  unsigned long length = 0;
  const unsigned char* data = nullptr;
  cairo_surface_get_mime_data(surface_, CAIRO_MIME_TYPE_JPEG, &data, &length);
  // The view points into the data cairo holds for surface_, so it stays valid only while the
  // picture lives.
  return data != nullptr ? std::string_view(reinterpret_cast<const char*>(data), length) : std::string_view();
}

cairo_surface_t* Picture::pixelSurface() const {
  if (pixels_ == nullptr) {
    // A JPEG decoded on first use; a file that turns out undecodable leaves the pixels black.
    pixels_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    // jpeg() is copied into a string because fillFrom takes one. From here on, pixels_ differs
    // from surface_.
    fillFrom(std::string(jpeg()));
  }
  return pixels_;
}

uint32_t Picture::pixel(int x, int y) const {
  // Outside the picture the answer is 0, the same as a black pixel.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  cairo_surface_t* pixels = pixelSurface();
  const unsigned char* data = cairo_image_surface_get_data(pixels);
  if (data == nullptr) return 0;
  const int stride = cairo_image_surface_get_stride(pixels);
  uint32_t value = 0;
  std::memcpy(&value, data + y * stride + x * 4, 4);
  // cairo's native 32-bit pixel holds red in bits 16 to 23, so the mask keeps 0xRRGGBB. For a
  // premultiplied ARGB32 picture the channels come out already scaled by alpha.
  return value & 0xFFFFFF;
}

std::shared_ptr<Picture> Picture::fromPixels(int width, int height, const uint32_t* pixels) {
  if (width <= 0 || height <= 0) return nullptr;
  std::shared_ptr<Picture> picture(new Picture());
  picture->surface_ = picture->pixels_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(picture->surface_) != CAIRO_STATUS_SUCCESS) return nullptr;
  // cairo's data may be written directly only between this flush and mark_dirty below.
  cairo_surface_flush(picture->surface_);
  unsigned char* data = cairo_image_surface_get_data(picture->surface_);
  const int stride = cairo_image_surface_get_stride(picture->surface_);
  for (int row = 0; row < height; ++row) {
    // Copied row by row because the surface's stride can be larger than width*4 bytes.
    std::memcpy(data + row * stride, pixels + static_cast<std::size_t>(row) * width,
                static_cast<std::size_t>(width) * 4);
  }
  cairo_surface_mark_dirty(picture->surface_);
  picture->width_ = width;
  picture->height_ = height;
  return picture;
}

std::shared_ptr<Picture> Picture::load(const std::string& path) {
  std::optional<std::string> bytes = file::readAll(path);
  if (!bytes) return nullptr;
  return fromBytes(std::move(*bytes));
}

std::shared_ptr<Picture> Picture::fromBytes(std::string content) {
  if (content.empty()) return nullptr;
  if (const std::optional<JpegHeader> header = jpegHeader(content)) {
    std::shared_ptr<Picture> picture(new Picture());
    picture->width_ = header->width;
    picture->height_ = header->height;
    picture->xDpi_ = header->xDpi;
    picture->yDpi_ = header->yDpi;
    const cairo_rectangle_t extents{0, 0, static_cast<double>(header->width), static_cast<double>(header->height)};
    picture->surface_ = cairo_recording_surface_create(CAIRO_CONTENT_COLOR, &extents);
    if (cairo_surface_status(picture->surface_) != CAIRO_STATUS_SUCCESS) return nullptr;
    // From here cairo owns this copy and frees it through the callback when the surface drops its
    // mime data.
    auto* kept = new std::string(std::move(content));
    cairo_surface_set_mime_data(
        picture->surface_, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(kept->data()), kept->size(),
        [](void* p) { delete static_cast<std::string*>(p); }, kept);
    return picture;
  }
  return decode(content);
}

// Decodes the picture into a new surface (and for a JPEG keeps its bytes beside the pixels).
std::shared_ptr<Picture> Picture::decode(const std::string& bytes) {
  std::shared_ptr<Picture> picture(new Picture());
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool written =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr) != FALSE;
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf == nullptr || gdk_pixbuf_get_n_channels(pixbuf) < 3) {
    g_object_unref(loader);
    return nullptr;
  }
  picture->width_ = gdk_pixbuf_get_width(pixbuf);
  picture->height_ = gdk_pixbuf_get_height(pixbuf);
  picture->xDpi_ = dpiOption(pixbuf, "x-dpi");
  picture->yDpi_ = dpiOption(pixbuf, "y-dpi");
  // Runs after the gdk-pixbuf options, so a bitmap's own positive fields win.
  bmpDpi(bytes, picture->xDpi_, picture->yDpi_);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
  picture->surface_ = picture->pixels_ =
      cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, picture->width_, picture->height_);
  g_object_unref(loader);
  // fillFrom decodes the bytes a second time into the new surface. On any failure the picture and
  // its surface are dropped.
  if (cairo_surface_status(picture->surface_) != CAIRO_STATUS_SUCCESS || !picture->fillFrom(bytes)) return nullptr;
  // The kept bytes let a PDF embed the file itself; only opaque JPEGs get them.
  if (isJpeg(bytes) && !alpha) {
    auto* kept = new std::string(bytes);
    cairo_surface_set_mime_data(
        picture->surface_, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(kept->data()), kept->size(),
        [](void* p) { delete static_cast<std::string*>(p); }, kept);
  }
  return picture;
}

// Decodes the bytes into this picture's pixels; false when they are no picture of its size.
bool Picture::fillFrom(const std::string& bytes) const {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool written =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr) != FALSE;
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The size must equal width_ and height_, since the loop below writes exactly that many rows and
  // columns.
  if (pixbuf == nullptr || gdk_pixbuf_get_width(pixbuf) != width_ || gdk_pixbuf_get_height(pixbuf) != height_ ||
      gdk_pixbuf_get_n_channels(pixbuf) < 3) {
    g_object_unref(loader);
    return false;
  }
  const bool alpha =
      gdk_pixbuf_get_has_alpha(pixbuf) != FALSE && cairo_image_surface_get_format(pixels_) == CAIRO_FORMAT_ARGB32;
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  cairo_surface_flush(pixels_);
  const guchar* source = gdk_pixbuf_read_pixels(pixbuf);
  const int sourceStride = gdk_pixbuf_get_rowstride(pixbuf);
  unsigned char* target = cairo_image_surface_get_data(pixels_);
  const int targetStride = cairo_image_surface_get_stride(pixels_);
  for (int y = 0; y < height_; ++y) {
    const guchar* in = source + static_cast<std::size_t>(y) * sourceStride;
    auto* out = reinterpret_cast<uint32_t*>(target + static_cast<std::size_t>(y) * targetStride);
    for (int x = 0; x < width_; ++x, in += channels) {
      const uint32_t a = alpha ? in[3] : 255;
      // Premultiplied as cairo expects: red 200 at alpha 128 gives 200*128/255 = 100.
      const uint32_t r = in[0] * a / 255, g = in[1] * a / 255, b = in[2] * a / 255;
      // Stored as a native 32-bit value in cairo's layout, with alpha in the top byte.
      out[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  cairo_surface_mark_dirty(pixels_);
  g_object_unref(loader);
  return true;
}

}  // namespace platform::print
