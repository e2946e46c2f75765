// Build-time generator of the width table "fonts.dat" from the AFM metrics of the URW base 35 fonts
// (metric twins of the standard PDF fonts). Writes the binary table and a C++ source that compiles the
// same bytes in as the default table.
//
//   fonts_dat_gen <afm folder> <fonts.dat> <source.cpp>
//
// Layout: families Times, Helvetica, Courier; per family, for each code 32..255 four signed 16-bit
// little-endian widths (normal, bold, italic, bold italic) in thousandths of the font size. Codes are
// WinAnsi (the encoding the font objects declare); unassigned codes take the bullet's width, which is
// what readers show for them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kWinAnsi[224] = {
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle", "parenleft",
    "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one", "two", "three", "four",
    "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question", "at", "A",
    "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X",
    "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "grave", "a", "b", "c", "d", "e",
    "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",
    "braceleft", "bar", "braceright", "asciitilde", "bullet",
    // 128
    "Euro", "bullet", "quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger", "daggerdbl", "circumflex",
    "perthousand", "Scaron", "guilsinglleft", "OE", "bullet", "Zcaron", "bullet", "bullet", "quoteleft", "quoteright",
    "quotedblleft", "quotedblright", "bullet", "endash", "emdash", "tilde", "trademark", "scaron", "guilsinglright",
    "oe", "bullet", "zcaron", "Ydieresis",
    // 160
    "space", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section", "dieresis", "copyright",
    "ordfeminine", "guillemotleft", "logicalnot", "hyphen", "registered", "macron", "degree", "plusminus",
    "twosuperior", "threesuperior", "acute", "mu", "paragraph", "periodcentered", "cedilla", "onesuperior",
    "ordmasculine", "guillemotright", "onequarter", "onehalf", "threequarters", "questiondown",
    // 192
    "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla", "Egrave", "Eacute",
    "Ecircumflex", "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis", "Eth", "Ntilde", "Ograve", "Oacute",
    "Ocircumflex", "Otilde", "Odieresis", "multiply", "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis",
    "Yacute", "Thorn", "germandbls", "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae",
    "ccedilla", "egrave", "eacute", "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex", "idieresis", "eth",
    "ntilde", "ograve", "oacute", "ocircumflex", "otilde", "odieresis", "divide", "oslash", "ugrave", "uacute",
    "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis"};

// Per family the four styles' AFM files.
const char* const kFiles[3][4] = {
    {"NimbusRoman-Regular", "NimbusRoman-Bold", "NimbusRoman-Italic", "NimbusRoman-BoldItalic"},
    {"NimbusSans-Regular", "NimbusSans-Bold", "NimbusSans-Italic", "NimbusSans-BoldItalic"},
    {"NimbusMonoPS-Regular", "NimbusMonoPS-Bold", "NimbusMonoPS-Italic", "NimbusMonoPS-BoldItalic"}};

// Glyph name -> advance width from the CharMetrics lines ("C 32 ; WX 278 ; N space ; ...").
bool readAfm(const std::string& path, std::map<std::string, double>& widths) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("C ", 0) != 0) continue;
    std::istringstream fields(line);
    std::string part;
    double wx = NAN;
    std::string name;
    while (std::getline(fields, part, ';')) {
      std::istringstream words(part);
      std::string key;
      words >> key;
      if (key == "WX")
        words >> wx;
      else if (key == "N")
        words >> name;
    }
    if (!name.empty() && !std::isnan(wx)) widths.emplace(name, wx);
  }
  return !widths.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: fonts_dat_gen <afm folder> <fonts.dat> <source.cpp>\n";
    return 2;
  }
  std::vector<unsigned char> bytes;
  bytes.reserve(3 * 1792);
  for (const auto& family : kFiles) {
    std::map<std::string, double> style[4];
    for (int s = 0; s < 4; ++s) {
      std::string path = std::string(argv[1]) + "/" + family[s] + ".afm";
      if (!readAfm(path, style[s])) {
        std::cerr << "fonts_dat_gen: cannot read metrics " << path << "\n";
        return 1;
      }
    }
    for (int code = 32; code <= 255; ++code) {
      for (int s = 0; s < 4; ++s) {
        auto it = style[s].find(kWinAnsi[code - 32]);
        if (it == style[s].end()) {
          std::cerr << "fonts_dat_gen: " << family[s] << " has no glyph " << kWinAnsi[code - 32] << "\n";
          return 1;
        }
        auto w = static_cast<int16_t>(std::lround(it->second));
        auto u = static_cast<uint16_t>(w);
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
        bytes.push_back(static_cast<unsigned char>(u >> 8));
      }
    }
  }
  {
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::cerr << "fonts_dat_gen: cannot write " << argv[2] << "\n";
      return 1;
    }
  }
  std::ofstream src(argv[3], std::ios::trunc);
  src << "// Generated by fonts_dat_gen from the URW base 35 AFM metrics. Do not edit.\n"
      << "#include <cstddef>\n\nnamespace output::pdf {\n\n"
      << "extern const unsigned char kDefaultFontsDat[];\nextern const std::size_t kDefaultFontsDatSize;\n\n"
      << "const unsigned char kDefaultFontsDat[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    src << (i % 16 == 0 ? "\n   " : "") << " " << static_cast<int>(bytes[i]) << ",";
  }
  src << "\n};\nconst std::size_t kDefaultFontsDatSize = " << bytes.size() << ";\n\n}  // namespace output::pdf\n";
  if (!src) {
    std::cerr << "fonts_dat_gen: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
