/*
 * Turns little-endian byte pairs into a flat vector of signed 16-bit widths, taken from given
 * bytes or from the built-in bytes. load prefers the working folder's fonts.dat, fromBytes keeps
 * every whole family it gets and fills up to three families from the built-in bytes, and width
 * looks up a value by family, style and code.
 */
#include "output/pdf/font_widths.h"

#include "common/file_text.h"

namespace output::pdf {

// Defined in the source that fonts_dat_gen writes from the same bytes as its fonts.dat.
extern const unsigned char kDefaultFontsDat[];
extern const std::size_t kDefaultFontsDatSize;

namespace {

// 224 codes times four styles give 896 values, so 1792 bytes make one family.
constexpr std::size_t kFamilyBytes = FontWidths::kFamilySize * 2;
constexpr int kStandardFamilies = 3;

void appendFamilies(std::vector<int16_t>& table, std::string_view bytes, std::size_t families) {
  for (std::size_t i = 0; i < families * FontWidths::kFamilySize; ++i) {
    auto lo = static_cast<unsigned char>(bytes[2 * i]);
    auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
    // The low byte comes first, and the cast to int16_t keeps negative widths: bytes E8 03 give
    // 1000.
    table.push_back(static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8))));
  }
}

std::string_view defaultBytes() { return {reinterpret_cast<const char*>(kDefaultFontsDat), kDefaultFontsDatSize}; }

}  // namespace

FontWidths FontWidths::builtIn() {
  // Built once, on the first call, and each call returns a copy.
  static const FontWidths table = [] {
    FontWidths t;
    appendFamilies(t.table_, defaultBytes(), defaultBytes().size() / kFamilyBytes);
    return t;
  }();
  return table;
}

FontWidths FontWidths::fromBytes(std::string_view bytes) {
  FontWidths t;
  // Trailing bytes short of a whole family are ignored. For example, 1792 bytes give one family,
  // and families 1 and 2 then come from the built-in bytes at offset 1792.
  std::size_t families = bytes.size() / kFamilyBytes;
  appendFamilies(t.table_, bytes, families);
  if (families < kStandardFamilies) {
    std::string_view fallback = defaultBytes().substr(families * kFamilyBytes);
    appendFamilies(t.table_, fallback, kStandardFamilies - families);
  }
  return t;
}

FontWidths FontWidths::load() {
  std::string bytes = common::FILETOSTR("fonts.dat");
  // A file shorter than one family, including a missing file, gives the built-in table.
  if (bytes.size() < kFamilyBytes) return builtIn();
  return fromBytes(bytes);
}

int FontWidths::width(int family, int style, unsigned char code) const {
  if (code < 32 || family < 0 || style < 0 || style > 3) return 0;
  std::size_t index =
      static_cast<std::size_t>(family) * kFamilySize + (code - 32u) * 4u + static_cast<std::size_t>(style);
  // A family beyond the table also measures 0.
  return index < table_.size() ? table_[index] : 0;
}

}  // namespace output::pdf
