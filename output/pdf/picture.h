// Pictures that the PDF writer embeds: JPEG files passed through as DCT data, and uncompressed TIFF
// files whose strips are copied into the image stream. Reading checks every structure against the
// file's size, so a damaged or foreign file is refused with a reason instead of giving a broken image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace output::pdf {

enum class PictureColor { kGray, kRgb, kCmyk };

struct PictureInfo {
  int width = 0;
  int height = 0;
  double xResolution = 0;  // dots per inch; 0 when the file does not say
  double yResolution = 0;
  int bits = 8;
  PictureColor color = PictureColor::kRgb;
  bool dct = false;        // JPEG data
  bool invert = false;     // samples read the other way round (TIFF WhiteIsZero, Adobe CMYK JPEG)
  bool swapBytes = false;  // 16-bit samples stored little-endian
  struct Range {
    uint64_t offset;
    uint64_t length;
  };
  std::vector<Range> ranges;  // the picture data in stream order
  uint64_t dataLength = 0;    // bytes of the image stream

  // Width, height, horizontal and vertical resolution, bits, data offset, data length.
  std::vector<double> infoList() const;
  // The picture's own size in points (72 dpi when the file gives no resolution).
  double widthPoints() const;
  double heightPoints() const;
};

struct PictureResult {
  std::optional<PictureInfo> info;
  std::string error;  // why the file was refused
};

PictureResult readJpeg(std::string_view file);
PictureResult readTiff(std::string_view file);
// By the name's extension: ".jpg"/".jpeg" and ".tif"/".tiff" in any case; other names are refused.
PictureResult readPicture(std::string_view file);

// The image stream's bytes, read again from the file; nothing when the file changed under us.
std::optional<std::string> readPictureData(std::string_view file, const PictureInfo& info);

}  // namespace output::pdf
