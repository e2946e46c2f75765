/*
 * Loads font files with FreeType and picks the file for a requested face. FontLibrary::load opens
 * each path once, caches it by path and fills the FontFile's metrics, taking them from the OS/2
 * table when there is one and deriving them otherwise. find tries the fonts folder (scanned on
 * first use, in sorted name order) by family and style, then the Liberation file mapped from a
 * known face, then Liberation Sans. FontFile caches glyph lookups and advances, and builds one
 * cairo face on demand that keeps its FreeType face alive.
 */
#include "platform/print/font_file.h"

#include <cairo-ft.h>
#include <dirent.h>
#include <unistd.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <algorithm>
#include <memory>

#include "base/ascii.h"
#include "platform/path/path.h"

namespace platform::print {
namespace {

FT_Face ftFace(void* face) { return static_cast<FT_Face>(face); }

// Windows faces and the metric-compatible fonts that stand in for them.
struct Substitute {
  const char* face;
  const char* family;
};
// Keys are upper case because find upper-cases the face before comparing; the Liberation names map
// to themselves, so asking for them by name also takes the Liberation path.
constexpr Substitute kSubstitutes[] = {
    {"ARIAL", "Liberation Sans"},           {"TIMES NEW ROMAN", "Liberation Serif"},
    {"COURIER NEW", "Liberation Mono"},     {"COURIER", "Liberation Mono"},
    {"LIBERATION SANS", "Liberation Sans"}, {"LIBERATION SERIF", "Liberation Serif"},
    {"LIBERATION MONO", "Liberation Mono"},
};

// The extension is matched in any case, and the name must be longer than it, so a file named only
// ".ttf" is skipped.
bool isFontFileName(const std::string& name) {
  const std::string lower = base::lowerAscii(name);
  for (const char* ext : {".ttf", ".otf", ".ttc"}) {
    const std::string e(ext);
    if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) return true;
  }
  return false;
}

// How well a font's style fits the wanted one: 2 exact, 1 plain stand-in, 0 other.
int styleFit(const FontFile& font, bool bold, bool italic) {
  if (font.bold() == bold && font.italic() == italic) return 2;
  // A regular font rates 1 for any request, so it beats a font of the wrong non-regular style.
  if (!font.bold() && !font.italic()) return 1;
  return 0;
}

}  // namespace

FontFile::~FontFile() {
  // Drops this file's reference; the user-data deleter set in cairoFace frees the kept FreeType
  // owner only when cairo releases the face for good.
  if (cairoFace_ != nullptr) cairo_font_face_destroy(cairoFace_);
}

cairo_font_face_t* FontFile::cairoFace() const {
  if (cairoFace_ == nullptr) {
    // Made from our own FreeType face: cairo never looks a font up by name. cairo may hold the face
    // (in its caches, in a document still open) after this file is gone: the face keeps the FreeType
    // face alive for as long as it lives.
    static const cairo_user_data_key_t kFaceKey{};
    cairoFace_ = cairo_ft_font_face_create_for_ft_face(ftFace(face_), FT_LOAD_NO_HINTING);
    // A heap copy of the owner is attached as cairo user data; cairo runs the deleter when it
    // destroys the face, and if attaching fails the copy is deleted at once.
    auto* keep = new std::shared_ptr<void>(ftFace_);
    if (cairo_font_face_set_user_data(cairoFace_, &kFaceKey, keep, [](void* p) {
          delete static_cast<std::shared_ptr<void>*>(p);
        }) != CAIRO_STATUS_SUCCESS) {
      delete keep;
    }
  }
  return cairoFace_;
}

uint32_t FontFile::glyph(char32_t character) const {
  // Only code points below kCachedCharacters are cached; -1 marks one not looked up yet.
  if (character < kCachedCharacters && glyphs_[character] >= 0) return static_cast<uint32_t>(glyphs_[character]);
  FT_Face face = ftFace(face_);
  FT_UInt index = FT_Get_Char_Index(face, character);
  // Symbol fonts map their characters into the private area at 0xF000.
  if (index == 0 && face->charmap != nullptr && face->charmap->encoding == FT_ENCODING_MS_SYMBOL && character < 0x100) {
    index = FT_Get_Char_Index(face, 0xF000 + character);
  }
  // A result of 0 is cached as well, so a missing glyph is not looked up again.
  if (character < kCachedCharacters) glyphs_[character] = index;
  return index;
}

int FontFile::advance(uint32_t glyph) const {
  // Glyph indices up to num_glyphs are cached; any larger index is asked of FreeType each time.
  if (glyph < advances_.size() && advances_[glyph] >= 0) return advances_[glyph];
  FT_Fixed value = 0;
  // FT_LOAD_NO_SCALE gives the advance in font units; a failed lookup counts as 0.
  if (FT_Get_Advance(ftFace(face_), glyph, FT_LOAD_NO_SCALE, &value) != 0) value = 0;
  if (glyph < advances_.size()) advances_[glyph] = static_cast<int>(value);
  return static_cast<int>(value);
}

FontLibrary::FontLibrary(std::string fontsFolder, std::vector<std::string> liberationFolders)
    : fontsFolder_(std::move(fontsFolder)), liberationFolders_(std::move(liberationFolders)) {
  FT_Library library = nullptr;
  // If FreeType fails to start, library_ stays empty and every load returns nothing.
  if (FT_Init_FreeType(&library) == 0) {
    library_ = std::shared_ptr<void>(library, [](void* p) { FT_Done_FreeType(static_cast<FT_Library>(p)); });
  }
}

FontLibrary::~FontLibrary() = default;

std::shared_ptr<FontFile> FontLibrary::load(const std::string& path) {
  // The cache is keyed by the exact path string.
  if (const auto found = loaded_.find(path); found != loaded_.end()) return found->second;
  if (!library_) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(static_cast<FT_Library>(library_.get()), path.c_str(), 0, &face) != 0) return nullptr;
  std::shared_ptr<FontFile> font(new FontFile());
  // The deleter holds library_, so the FT_Library outlives every face made from it.
  font->ftFace_ = std::shared_ptr<void>(face, [library = library_](void* p) { FT_Done_Face(ftFace(p)); });
  font->face_ = face;
  font->glyphs_.assign(FontFile::kCachedCharacters, -1);
  font->advances_.assign(static_cast<std::size_t>(std::max<FT_Long>(face->num_glyphs, 0)), -1);
  font->path_ = path;
  // Unicode charmap first, the symbol charmap only when no Unicode one is found; glyph's 0xF000
  // retry depends on the latter.
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL);
  font->family_ = face->family_name != nullptr ? face->family_name : "";
  font->bold_ = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  font->italic_ = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  font->unitsPerEm_ = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  font->underlinePosition_ = face->underline_position;
  font->underlineThickness_ = face->underline_thickness;
  // An OS/2 table with version 0xFFFF is treated like no table.
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 != nullptr && os2->version != 0xFFFF) {
    font->ascent_ = os2->usWinAscent;
    font->descent_ = os2->usWinDescent;
    font->averageWidth_ = os2->xAvgCharWidth;
    font->strikeoutPosition_ = os2->yStrikeoutPosition;
    font->strikeoutSize_ = os2->yStrikeoutSize;
  } else {
    font->ascent_ = face->ascender;
    // FreeType gives the descender as negative; it is negated to a positive distance like the OS/2
    // value.
    font->descent_ = -face->descender;
    // Runs after the glyph and advance caches are sized, since glyph and advance write into them.
    font->averageWidth_ = static_cast<int>(font->advance(font->glyph(U'x')));
    // e.g. an ascent of 1854 puts the strikeout at 618.
    font->strikeoutPosition_ = font->ascent_ / 3;
    font->strikeoutSize_ = face->underline_thickness;
  }
  // e.g. 2048 units per em gives a thickness of 102.
  if (font->underlineThickness_ <= 0) font->underlineThickness_ = font->unitsPerEm_ / 20;
  if (font->strikeoutSize_ <= 0) font->strikeoutSize_ = font->underlineThickness_;
  loaded_.emplace(path, font);
  return font;
}

std::vector<std::shared_ptr<FontFile>> FontLibrary::scan(const std::string& folder) {
  std::vector<std::shared_ptr<FontFile>> fonts;
  std::vector<std::string> names;
  if (DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str()); dir != nullptr) {
    while (const dirent* entry = ::readdir(dir)) {
      if (isFontFileName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());  // the same choice on every run
  for (const std::string& name : names) {
    // Files that fail to load are left out silently.
    if (std::shared_ptr<FontFile> font = load(folder + "/" + name)) fonts.push_back(std::move(font));
  }
  return fonts;
}

namespace {

// The family is compared ignoring case; with fit compared by strictly greater, the first font with
// the highest fit wins ties, which with sorted names is the earliest file name; nothing when no
// family matches.
std::shared_ptr<FontFile> bestOf(const std::vector<std::shared_ptr<FontFile>>& fonts, const std::string& family,
                                 bool bold, bool italic) {
  std::shared_ptr<FontFile> best;
  int bestFit = -1;
  for (const std::shared_ptr<FontFile>& font : fonts) {
    if (!base::equalsNoCase(font->family(), family)) continue;
    const int fit = styleFit(*font, bold, italic);
    if (fit > bestFit) {
      best = font;
      bestFit = fit;
    }
  }
  return best;
}

}  // namespace

std::shared_ptr<FontFile> FontLibrary::findInFolder(const std::string& face, bool bold, bool italic) {
  // The folder is scanned once, even when it is empty or cannot be opened; files added later are
  // not seen.
  if (!folderScanned_) {
    folderScanned_ = true;
    if (!fontsFolder_.empty()) folderFonts_ = scan(path::resolve(fontsFolder_));
  }
  return bestOf(folderFonts_, face, bold, italic);
}

std::shared_ptr<FontFile> FontLibrary::findLiberation(const std::string& family, bool bold, bool italic) {
  // The files are named after family and style ("LiberationMono-BoldItalic.ttf"): only the one
  // wanted is opened. A style the folder lacks falls back to the regular file.
  std::string stem;
  // Blanks are removed for the file name, e.g. "Liberation Mono" becomes "LiberationMono".
  for (const char c : family) {
    if (c != ' ') stem += c;
  }
  const std::string style = bold && italic ? "BoldItalic" : bold ? "Bold" : italic ? "Italic" : "Regular";
  for (const std::string& wanted : {style, std::string("Regular")}) {
    for (const std::string& folder : liberationFolders_) {
      const std::string path = folder + "/" + stem + "-" + wanted + ".ttf";
      // A file missing or unreadable in one folder moves on to the next folder without calling
      // FreeType.
      if (::access(path.c_str(), R_OK) != 0) continue;
      // The loaded family must equal the wanted one exactly, otherwise the search goes on.
      if (std::shared_ptr<FontFile> font = load(path); font && font->family() == family) return font;
    }
  }
  return nullptr;
}

std::shared_ptr<FontFile> FontLibrary::find(const std::string& face, bool bold, bool italic) {
  const std::string wanted = base::upperAscii(base::trimBlanks(face));
  if (!wanted.empty()) {
    if (std::shared_ptr<FontFile> font = findInFolder(wanted, bold, italic)) return font;
  }
  // An empty face is treated as Arial; a face neither in the folder nor in the table ends at
  // Liberation Sans.
  const std::string name = wanted.empty() ? "ARIAL" : wanted;
  for (const Substitute& substitute : kSubstitutes) {
    if (name == substitute.face) {
      if (std::shared_ptr<FontFile> font = findLiberation(substitute.family, bold, italic)) return font;
    }
  }
  return findLiberation("Liberation Sans", bold, italic);
}

}  // namespace platform::print
