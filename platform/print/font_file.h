// Font files and their metrics. A font is always loaded from a file by path, never by a family name
// that a font configuration could quietly substitute: the Windows faces Arial, Times New Roman and
// Courier New come from the metric-compatible Liberation fonts (their Debian folders), every other
// face from the font files of the fonts folder (matched by their family names).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo_font_face cairo_font_face_t;

namespace platform::print {

class FontLibrary;

// One font file with the metrics that text placement needs, in font units.
class FontFile {
 public:
  ~FontFile();
  FontFile(const FontFile&) = delete;
  FontFile& operator=(const FontFile&) = delete;

  const std::string& path() const { return path_; }
  const std::string& family() const { return family_; }
  bool bold() const { return bold_; }
  bool italic() const { return italic_; }
  int unitsPerEm() const { return unitsPerEm_; }
  int ascent() const { return ascent_; }    // the Windows ascent (usWinAscent)
  int descent() const { return descent_; }  // the Windows descent (usWinDescent)
  int averageWidth() const { return averageWidth_; }
  int underlinePosition() const { return underlinePosition_; }  // below the baseline: negative
  int underlineThickness() const { return underlineThickness_; }
  int strikeoutPosition() const { return strikeoutPosition_; }
  int strikeoutSize() const { return strikeoutSize_; }

  // The glyph of a character (0: none) and a glyph's advance in font units.
  uint32_t glyph(char32_t character) const;
  int advance(uint32_t glyph) const;
  // The FreeType face (FT_Face) for drawing.
  void* face() const { return face_; }
  // The one cairo face of this file, made on first use. Every font of the file draws with it, so a
  // document embeds one subset of the file however many sizes it uses.
  cairo_font_face_t* cairoFace() const;

 private:
  friend class FontLibrary;
  FontFile() = default;

  std::shared_ptr<void> ftFace_;  // owns the FT_Face (and keeps its FT_Library)
  void* face_ = nullptr;          // FT_Face, the same as ftFace_
  mutable cairo_font_face_t* cairoFace_ = nullptr;
  std::string path_, family_;
  bool bold_ = false, italic_ = false;
  int unitsPerEm_ = 2048, ascent_ = 0, descent_ = 0, averageWidth_ = 0;
  int underlinePosition_ = 0, underlineThickness_ = 0, strikeoutPosition_ = 0, strikeoutSize_ = 0;
  // Looked up once: the glyphs of the first code points and the advance of every glyph (-1: not yet).
  static constexpr char32_t kCachedCharacters = 0x800;
  mutable std::vector<int64_t> glyphs_;
  mutable std::vector<int> advances_;
};

// Loads font files and finds the file of a face. One library per printer state; files are loaded
// once.
class FontLibrary {
 public:
  // fontsFolder: the folder of the system's own font files (may be empty or missing);
  // liberationFolders: where the Liberation fonts are looked for, in order.
  explicit FontLibrary(std::string fontsFolder,
                       std::vector<std::string> liberationFolders = {"/usr/share/fonts/truetype/liberation2",
                                                                     "/usr/share/fonts/truetype/liberation"});
  ~FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  // The file of that face (any case, blanks trimmed) in that style: a font of the fonts folder whose
  // family equals the face, else the Liberation font standing in for a Windows face, else Liberation
  // Sans. An empty face is Arial. Nothing only when not even Liberation Sans can be loaded.
  std::shared_ptr<FontFile> find(const std::string& face, bool bold, bool italic);

  // A font file by path; nothing when it cannot be loaded.
  std::shared_ptr<FontFile> load(const std::string& path);

 private:
  std::shared_ptr<FontFile> findInFolder(const std::string& face, bool bold, bool italic);
  std::shared_ptr<FontFile> findLiberation(const std::string& family, bool bold, bool italic);

  std::shared_ptr<void> library_;  // FT_Library
  std::vector<std::shared_ptr<FontFile>> scan(const std::string& folder);

  std::string fontsFolder_;
  std::vector<std::string> liberationFolders_;
  bool folderScanned_ = false;
  std::vector<std::shared_ptr<FontFile>> folderFonts_;
  std::map<std::string, std::shared_ptr<FontFile>> loaded_;
};

}  // namespace platform::print
