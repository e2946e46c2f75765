// Character widths of the standard fonts: the table "fonts.dat" (families Times, Helvetica, Courier;
// for each code 32..255 four signed 16-bit little-endian widths, normal, bold, italic, bold italic, in
// thousandths of the font size). A "fonts.dat" in the working folder is used when present; the table
// generated from the standard fonts' metrics is built in, and fills any family the file lacks.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace output::pdf {

class FontWidths {
 public:
  // From "fonts.dat" in the working folder, else the built-in table.
  static FontWidths load();
  // From the bytes of a table; families missing from it come from the built-in table.
  static FontWidths fromBytes(std::string_view bytes);
  static FontWidths builtIn();

  // family 0 Times, 1 Helvetica, 2 Courier; style 0-3; codes below 32 measure 0.
  int width(int family, int style, unsigned char code) const;
  int families() const { return static_cast<int>(table_.size() / kFamilySize); }

  static constexpr std::size_t kFamilySize = 896;

 private:
  std::vector<int16_t> table_;
};

}  // namespace output::pdf
