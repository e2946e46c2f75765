/*
 * Checks JPEG and TIFF pictures for what a PDF image can hold. It records in PictureInfo their
 * size, resolution, colour model, bit depth and the byte ranges of the file that hold the image
 * data. readPicture picks a reader by extension: readJpeg walks the marker chain to the frame
 * header and takes the whole file, and readTiff reads the first image directory and takes its
 * uncompressed strips. readPictureData later reopens the file, joins those ranges in order and
 * swaps 16-bit samples where needed. Each refusal carries a reason and no info.
 */
#include "output/pdf/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "base/ascii.h"
#include "platform/file/file.h"
#include "platform/path/path.h"

namespace output::pdf {

namespace {

// Pictures larger than this are refused rather than read into memory.
constexpr uint64_t kMaxDataLength = 512ULL << 20;
// Bounds the length of the directory chain and the entries per directory, so a damaged file is
// refused rather than walked at length.
constexpr int kMaxDirectories = 4096;
constexpr unsigned kMaxEntries = 4096;

class File {
 public:
  explicit File(std::string_view name) {
    // The name is resolved to an existing path first; a name that does not resolve leaves the file
    // closed.
    auto path = platform::path::resolveExisting(name);
    if (!path) return;
    fd_ = platform::file::openFile(*path, O_RDONLY);
    struct stat st {};
    // Only a regular file counts: a folder or device leaves fd_ empty, so ok() is false.
    if (fd_.valid() && ::fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode)) {
      size_ = static_cast<uint64_t>(st.st_size);
    } else {
      fd_ = platform::file::Fd();
    }
  }

  bool ok() const { return fd_.valid(); }
  uint64_t size() const { return size_; }
  // Exactly length bytes at offset, or false.
  bool read(uint64_t offset, void* data, std::size_t length) const {
    // Compares length with the room left after offset, so offset plus length is never formed and
    // cannot wrap.
    if (offset > size_ || length > size_ - offset) return false;
    return platform::file::preadFull(fd_.get(), data, length, static_cast<off_t>(offset)) ==
           static_cast<ssize_t>(length);
  }

 private:
  platform::file::Fd fd_;
  uint64_t size_ = 0;
};

// Only the reason is set, and the info stays empty.
PictureResult refuse(std::string reason) { return {std::nullopt, std::move(reason)}; }

std::string upperExtension(std::string_view file) {
  std::size_t dot = file.rfind('.');
  std::size_t slash = file.find_last_of("/\\");
  // A dot before the last slash or backslash belongs to a folder name, so "a.b/c" has no
  // extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return base::upperAscii(file.substr(dot + 1));
}

// --- JPEG ---------------------------------------------------------------------------------------

bool isStartOfFrame(unsigned char m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// --- TIFF ---------------------------------------------------------------------------------------

class TiffReader {
 public:
  // Holds a reference, so the File must outlive the reader.
  TiffReader(const File& file, bool bigEndian) : file_(file), big_(bigEndian) {}

  bool u16(uint64_t offset, uint32_t& value) const {
    unsigned char b[2];
    if (!file_.read(offset, b, 2)) return false;
    // Bytes are assembled in the order the header chose: "MM" big-endian, "II" little-endian.
    value = big_ ? (b[0] << 8 | b[1]) : (b[1] << 8 | b[0]);
    return true;
  }
  bool u32(uint64_t offset, uint32_t& value) const {
    unsigned char b[4];
    if (!file_.read(offset, b, 4)) return false;
    value = big_ ? (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3])
                 : (uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]);
    return true;
  }

 private:
  const File& file_;
  bool big_;
};

struct TiffEntry {
  uint32_t tag = 0, type = 0, count = 0;
  uint64_t valueOffset = 0;  // where the values lie (in the entry or at its offset)
};

// Gives the bytes per value of each TIFF field type; an unknown type gives 0.
unsigned typeSize(uint32_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7: return 1;
    case 3:
    case 8: return 2;
    case 4:
    case 9:
    case 11: return 4;
    case 5:
    case 10:
    case 12: return 8;
    default: return 0;
  }
}

// The i-th value of a SHORT or LONG entry.
bool entryValue(const TiffReader& r, const TiffEntry& e, uint32_t i, uint32_t& value) {
  // Only SHORT (3) and LONG (4) values are read; other types give false, so the caller's default
  // stays.
  if (i >= e.count) return false;
  if (e.type == 3) return r.u16(e.valueOffset + 2ULL * i, value);
  if (e.type == 4) return r.u32(e.valueOffset + 4ULL * i, value);
  return false;
}

bool entryRational(const TiffReader& r, const TiffEntry& e, double& value) {
  if (e.type != 5 || e.count < 1) return false;
  uint32_t num = 0, den = 0;
  if (!r.u32(e.valueOffset, num) || !r.u32(e.valueOffset + 4, den)) return false;
  // Only the first rational is read, and a zero denominator gives 0, the same as no resolution.
  value = den == 0 ? 0 : static_cast<double>(num) / den;
  return true;
}

}  // namespace

std::vector<double> PictureInfo::infoList() const {
  // Lists width, height, both resolutions, bits, the offset of the first data range (0 when there
  // is none) and the data length.
  return {static_cast<double>(width),
          static_cast<double>(height),
          xResolution,
          yResolution,
          static_cast<double>(bits),
          ranges.empty() ? 0.0 : static_cast<double>(ranges.front().offset),
          static_cast<double>(dataLength)};
}

// A missing resolution counts as 72 per inch, one pixel per point; 300 pixels at 150 per inch give
// 144 points.
double PictureInfo::widthPoints() const { return width / (xResolution > 0 ? xResolution : 72.0) * 72.0; }

double PictureInfo::heightPoints() const { return height / (yResolution > 0 ? yResolution : 72.0) * 72.0; }

PictureResult readJpeg(std::string_view name) {
  File file(name);
  if (!file.ok()) return refuse("cannot open");
  unsigned char soi[2];
  if (!file.read(0, soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8) return refuse("not a JPEG file");
  PictureInfo info;
  info.dct = true;
  bool adobe = false;
  uint64_t pos = 2;
  for (;;) {
    unsigned char b = 0;
    if (!file.read(pos, &b, 1)) return refuse("no frame header");
    if (b != 0xFF) return refuse("damaged marker chain");
    // Fill bytes before a marker.
    unsigned char marker = 0xFF;
    // Any number of 0xFF fill bytes may come before the marker code.
    while (marker == 0xFF) {
      ++pos;
      if (!file.read(pos, &marker, 1)) return refuse("no frame header");
    }
    ++pos;
    // TEM, RST0 to RST7 and SOI stand alone, with no length field.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // markers without a segment
    // A scan or end of image before any frame header leaves no picture size to read.
    if (marker == 0xD9 || marker == 0xDA) return refuse("no frame header before the scan");
    unsigned char len[2];
    if (!file.read(pos, len, 2)) return refuse("truncated segment");
    // The big-endian length counts its own two bytes but not the marker, so the data starts 2
    // after pos and holds length minus 2 bytes.
    uint32_t length = static_cast<uint32_t>(len[0] << 8 | len[1]);
    if (length < 2 || pos + length > file.size()) return refuse("damaged segment length");
    uint64_t data = pos + 2;
    uint32_t dataLength = length - 2;
    if (marker == 0xE0 && dataLength >= 12) {
      unsigned char app[12];
      if (file.read(data, app, 12) && std::memcmp(app, "JFIF\0", 5) == 0) {
        double x = app[8] << 8 | app[9];
        double y = app[10] << 8 | app[11];
        // In the JFIF units byte, 1 means dots per inch and 2 dots per centimetre, converted to
        // per inch by 2.54. Other units leave the resolution as it was.
        if (app[7] == 1) {
          info.xResolution = x;
          info.yResolution = y;
        } else if (app[7] == 2) {
          info.xResolution = x * 2.54;
          info.yResolution = y * 2.54;
        }
      }
    } else if (marker == 0xEE && dataLength >= 5) {
      unsigned char app[5];
      // Only an Adobe segment before the frame header counts, since the walk stops at the frame.
      if (file.read(data, app, 5) && std::memcmp(app, "Adobe", 5) == 0) adobe = true;
    } else if (isStartOfFrame(marker)) {
      // Baseline C0, extended C1 and progressive C2 pass; the higher frame markers are lossless,
      // differential or arithmetic coded.
      if (marker > 0xC2) return refuse("JPEG coding not supported in PDF (lossless or arithmetic)");
      unsigned char sof[6];
      if (dataLength < 6 || !file.read(data, sof, 6)) return refuse("truncated frame header");
      info.bits = sof[0];
      info.height = sof[1] << 8 | sof[2];
      info.width = sof[3] << 8 | sof[4];
      int components = sof[5];
      if (info.bits != 8) return refuse("JPEG precision other than 8 bits");
      if (info.width == 0 || info.height == 0) return refuse("JPEG without picture size");
      // Each component takes three bytes after the six-byte header.
      if (dataLength < 6u + 3u * components) return refuse("truncated frame header");
      switch (components) {
        case 1: info.color = PictureColor::kGray; break;
        case 3: info.color = PictureColor::kRgb; break;
        case 4:
          // Adobe's CMYK JPEGs store the inks inverted; in a PDF the decode array says so.
          info.color = PictureColor::kCmyk;
          info.invert = adobe;
          break;
        default: return refuse("JPEG with " + std::to_string(components) + " components");
      }
      break;
    }
    pos = data + dataLength;
  }
  // Size is checked only after parsing, so an oversized file with a bad header reports the header
  // fault.
  if (file.size() > kMaxDataLength) return refuse("picture too large");
  // The whole JPEG file is the image data.
  info.ranges.push_back({0, file.size()});
  info.dataLength = file.size();
  return {info, {}};
}

PictureResult readTiff(std::string_view name) {
  File file(name);
  if (!file.ok()) return refuse("cannot open");
  unsigned char head[4];
  if (!file.read(0, head, 4)) return refuse("not a TIFF file");
  bool big;
  if (head[0] == 'I' && head[1] == 'I')
    big = false;
  else if (head[0] == 'M' && head[1] == 'M')
    big = true;
  else
    return refuse("not a TIFF file");
  TiffReader r(file, big);
  uint32_t version = 0, first = 0;
  // Version 42 marks classic TIFF; any other version is refused.
  if (!r.u16(2, version) || version != 42) return refuse("not a classic TIFF file");
  if (!r.u32(4, first) || first == 0) return refuse("no image directory");

  // Walk the chain of directories so that a cyclic or broken chain is caught; the picture is the
  // first directory's image.
  std::vector<TiffEntry> entries;
  std::set<uint32_t> seen;
  uint32_t offset = first;
  for (int n = 0; offset != 0; ++n) {
    // seen catches a directory met twice, and the count bounds a chain that only grows.
    if (n >= kMaxDirectories || !seen.insert(offset).second) return refuse("cyclic image directories");
    uint32_t count = 0;
    if (!r.u16(offset, count) || count == 0 || count > kMaxEntries) return refuse("damaged image directory");
    // Entries are kept only for the first directory; later directories are only followed through
    // their next offset.
    for (uint32_t i = 0; i < count && n == 0; ++i) {
      uint64_t at = offset + 2ULL + 12ULL * i;
      TiffEntry e;
      uint32_t valueOrOffset = 0;
      if (!r.u16(at, e.tag) || !r.u16(at + 2, e.type) || !r.u32(at + 4, e.count) || !r.u32(at + 8, valueOrOffset))
        return refuse("damaged image directory");
      uint64_t bytes = static_cast<uint64_t>(typeSize(e.type)) * e.count;
      // Values of at most four bytes lie in the entry itself: a SHORT with count 2 is inline, and
      // one with count 3 lies at the offset.
      e.valueOffset = bytes <= 4 ? at + 8 : valueOrOffset;
      // An unknown type has size 0 and is not bounds-checked here; entryValue reads no such entry.
      if (typeSize(e.type) != 0 && e.valueOffset + bytes > file.size()) return refuse("damaged directory entry");
      entries.push_back(e);
    }
    // The next directory's offset follows the last entry, and 0 ends the loop.
    if (!r.u32(offset + 2ULL + 12ULL * count, offset)) return refuse("damaged image directory");
  }

  // These point into entries, which no longer changes, so they stay valid.
  const TiffEntry* strips = nullptr;
  const TiffEntry* stripBytes = nullptr;
  // These are the defaults when a tag is absent: no compression, one sample, chunky layout, normal
  // bit order, inches. Photometric 99 matches no case below, so a picture without that tag is
  // refused.
  uint32_t compression = 1, photometric = 99, samples = 1, planar = 1, fillOrder = 1, unit = 2;
  uint32_t bits = 1;
  bool extraSamples = false;
  PictureInfo info;
  for (const TiffEntry& e : entries) {
    uint32_t v = 0;
    switch (e.tag) {
      case 256:
        // Clamped to 2^30 so that the cast stays within int.
        if (entryValue(r, e, 0, v)) info.width = static_cast<int>(std::min<uint32_t>(v, 1u << 30));
        break;
      case 257:
        if (entryValue(r, e, 0, v)) info.height = static_cast<int>(std::min<uint32_t>(v, 1u << 30));
        break;
      case 258:
        if (!entryValue(r, e, 0, bits)) return refuse("damaged bits per sample");
        for (uint32_t i = 1; i < e.count; ++i) {
          if (!entryValue(r, e, i, v) || v != bits) return refuse("samples of different sizes");
        }
        break;
      case 259: entryValue(r, e, 0, compression); break;
      case 262: entryValue(r, e, 0, photometric); break;
      case 266: entryValue(r, e, 0, fillOrder); break;
      case 273: strips = &e; break;
      case 277: entryValue(r, e, 0, samples); break;
      case 279: stripBytes = &e; break;
      case 282: entryRational(r, e, info.xResolution); break;
      case 283: entryRational(r, e, info.yResolution); break;
      case 284: entryValue(r, e, 0, planar); break;
      case 296: entryValue(r, e, 0, unit); break;
      case 338: extraSamples = true; break;
      default: break;
    }
  }
  if (compression != 1) return refuse("compressed TIFF");
  if (planar != 1 && samples > 1) return refuse("planar TIFF");
  if (fillOrder != 1) return refuse("TIFF with reversed bit order");
  if (extraSamples) return refuse("TIFF with extra samples");
  if (info.width <= 0 || info.height <= 0) return refuse("TIFF without picture size");
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return refuse("unsupported bits per sample");
  switch (photometric) {
    case 0:
    case 1:
      if (samples != 1) return refuse("grey TIFF with several samples");
      info.color = PictureColor::kGray;
      // Photometric 0 means white is zero, so the grey values are marked inverted.
      info.invert = photometric == 0;
      break;
    case 2:
      if (samples != 3) return refuse("RGB TIFF without three samples");
      info.color = PictureColor::kRgb;
      break;
    case 5:
      if (samples != 4) return refuse("separated TIFF without four samples");
      info.color = PictureColor::kCmyk;
      break;
    default: return refuse("unsupported TIFF photometric interpretation");
  }
  if (unit == 3) {
    info.xResolution *= 2.54;
    info.yResolution *= 2.54;
  } else if (unit == 1) {
    // Unit 1 means no absolute unit, so the resolution is dropped and the picture measures at 72
    // per inch.
    info.xResolution = info.yResolution = 0;
  }
  info.bits = static_cast<int>(bits);
  // PDF reads 16-bit samples big-endian, so samples from an "II" file are swapped when the data is
  // read.
  info.swapBytes = bits == 16 && !big;

  // Each row starts on a byte: 10 pixels of 1 bit in one sample need (10 + 7) / 8 = 2 bytes.
  uint64_t rowBytes = (static_cast<uint64_t>(info.width) * bits * samples + 7) / 8;
  uint64_t expected = rowBytes * static_cast<uint64_t>(info.height);
  if (expected > kMaxDataLength) return refuse("picture too large");
  if (strips == nullptr || stripBytes == nullptr || strips->count == 0 || strips->count != stripBytes->count)
    return refuse("TIFF without strips");
  uint64_t total = 0;
  // Strips are taken in order until the picture's bytes are reached, and any bytes past the last
  // row are cut off.
  for (uint32_t i = 0; i < strips->count && total < expected; ++i) {
    uint32_t at = 0, length = 0;
    if (!entryValue(r, *strips, i, at) || !entryValue(r, *stripBytes, i, length)) return refuse("damaged strips");
    if (static_cast<uint64_t>(at) + length > file.size()) return refuse("strip beyond the end of the file");
    uint64_t take = std::min<uint64_t>(length, expected - total);
    if (take > 0) info.ranges.push_back({at, take});
    total += take;
  }
  if (total < expected) return refuse("strips hold less than the picture");
  info.dataLength = expected;
  return {info, {}};
}

PictureResult readPicture(std::string_view file) {
  std::string ext = upperExtension(file);
  // The extension is upper-cased, so case does not matter.
  if (ext == "JPG" || ext == "JPEG") return readJpeg(file);
  if (ext == "TIF" || ext == "TIFF") return readTiff(file);
  return refuse("not a JPEG or TIFF file name");
}

std::optional<std::string> readPictureData(std::string_view name, const PictureInfo& info) {
  File file(name);
  if (!file.ok()) return std::nullopt;
  // Sized from the info; the ranges must fill it exactly, or the result is empty.
  std::string data(info.dataLength, '\0');
  uint64_t at = 0;
  for (const auto& range : info.ranges) {
    if (at + range.length > data.size() || !file.read(range.offset, data.data() + at, range.length))
      return std::nullopt;
    at += range.length;
  }
  if (at != data.size()) return std::nullopt;
  // The JPEG data must still begin with a 0xFF byte when read again.
  if (info.dct && (data.size() < 2 || static_cast<unsigned char>(data[0]) != 0xFF)) return std::nullopt;
  if (info.swapBytes) {
    // Swaps each pair of bytes, turning little-endian 16-bit samples big-endian.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) std::swap(data[i], data[i + 1]);
  }
  return data;
}

}  // namespace output::pdf
