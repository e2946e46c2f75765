// QVPDF: the document, its pages, fonts, pictures, unit conversions and the closing objects.
#include "output/pdf/qvpdf.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "base/ascii.h"
#include "base/codepage.h"
#include "common/program_start.h"
#include "output/pdf/deflate.h"
#include "output/pdf/pdf_format.h"
#include "platform/clock/clock.h"
#include "platform/path/path.h"

namespace output::pdf {

using base::upperAscii;

namespace {

// Line end used between lines of the encoding dictionary and before the cross-reference table.
constexpr const char* kCrLf = "\r\n";

// Three families of four, each in the order normal, bold, italic, bold-italic, so a font index
// 1-12 is family*4 + style + 1. SetFont, GetFontInfo and styledIndex all depend on this grouping.
const std::array<std::string, 12> kBaseFonts = {
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique"};

// Sizes are in inches in portrait orientation; PageSize multiplies them by 72 to get points and
// swaps them for landscape.
struct PaperSize {
  const char* name;
  double width;  // inches, portrait
  double height;
};

// PageSize takes the first entry whose name starts with the wanted text, so order matters: "A"
// finds A4, "C" finds COM10 before C5, and "LE" finds LETTER. Anything unmatched falls back to
// LETTER, the first entry.
const PaperSize kPapers[] = {{"LETTER", 8.50, 11.00},    {"LEGAL", 8.50, 14.00},  {"LEDGER", 11.00, 17.00},
                             {"EXECUTIVE", 7.25, 10.50}, {"A4", 8.27, 11.69},     {"A3", 11.69, 16.54},
                             {"JIS B4", 10.12, 14.33},   {"JIS B5", 7.16, 10.12}, {"JPOST", 3.94, 5.83},
                             {"JPOSTD", 5.83, 7.87},     {"COM10", 4.12, 9.50},   {"MONARCH", 3.87, 7.50},
                             {"C5", 6.38, 9.01},         {"DL", 4.33, 8.66},      {"B5", 6.93, 9.84}};

// The embedded font's encoding: the system's code page 850, named glyph by glyph so that readers find
// the letters (and the line-drawing characters) in the font's Unicode map.
std::string cp850Encoding() {
  // The Differences array names the codes from 128 onward in sequence, so each name written below
  // belongs to the next code, up to 255.
  std::string out = "<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [128";
  for (int code = 128; code <= 255; ++code) {
    // Each byte is converted on its own to UTF-8 and decoded back to its code point. For example,
    // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    std::string utf8 = base::cp850ToUtf8(std::string(1, static_cast<char>(code)));
    uint32_t cp = 0;
    auto b = reinterpret_cast<const unsigned char*>(utf8.data());
    if (utf8.size() == 2)
      cp = (b[0] & 0x1Fu) << 6 | (b[1] & 0x3Fu);
    else if (utf8.size() == 3)
      cp = (b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu);
    else if (utf8.size() == 1)
      cp = b[0];
    char name[16];
    // The glyph name is "uni" plus at least four upper-case hex digits; the 16-byte buffer holds
    // the leading " /uni", up to eight digits and the terminator.
    std::snprintf(name, sizeof name, " /uni%04X", static_cast<unsigned>(cp));
    // A new line starts before codes 128, 144, 160 and so on, which puts sixteen names on each of
    // eight lines.
    if ((code - 128) % 16 == 0) out += kCrLf;
    out += name;
  }
  out += " ] >>";
  return out;
}

}  // namespace

// A picture first placed on the page being closed. Its object number comes from NextObject, and
// position is its 1-based index in DocImages, which names it /Image<position> on every page. The
// bytes are read at page close and written after the page's own objects.
struct QVPDF::FreshImage {
  int object = 0;
  int position = 0;
  std::string file;
  PictureInfo info;
  std::string data;
};

QVPDF::QVPDF(std::string_view file, int columns, bool flag) { Init(file, columns, flag); }

// The sink is stored before Init runs, so a file that cannot be created is already reported
// through it.
QVPDF::QVPDF(std::string_view file, int columns, std::function<void(const std::string&)> sink)
    : traceSink(std::move(sink)) {
  Init(file, columns, false);
}

QVPDF::~QVPDF() = default;

void QVPDF::trace(const std::string& line) const {
  if (traceSink)
    traceSink(line);
  else
    std::cerr << line << '\n';
}

// XrefOffsets starts with two entries: entry 0 is the free-list head, and entry 1 is held for the
// page tree (object 1), whose offset is only filled in at Close. open_ and pageOpen_ go false, so
// later calls do nothing until Init.
void QVPDF::resetDocument() {
  file_.reset();
  aReport = ReportState{};
  aReport.BaseFonts = kBaseFonts;
  aReport.XrefOffsets = {0, 0};
  open_ = false;
  pageOpen_ = false;
  embedded_.reset();
  badPictures_.clear();
}

QVPDF& QVPDF::Init(std::string_view file, int columns, bool flag) {
  resetDocument();
  // A column count of 0 or less gives 200. LastLine is the page's rows minus one; with the reset
  // defaults (A4 portrait at 6 lpi) that is 841.68 / 72 * 6 - 1 = 69.14.
  aReport.ReportWidth = columns > 0 ? columns : 200;
  aReport.Flag = flag;
  aReport.LastLine = aReport.PageHeight / 72.0 * aReport.Lpi - 1;
  aReport.FontWidths = FontWidths::load();
  // An older file of that name goes now: after a failed run no file stands there.
  std::string target = platform::path::resolve(file);
  platform::file::removeFile(target);
  file_.emplace(target);
  // Creation failure is only traced: the document still counts as open, so later calls run and
  // keep counting offsets.
  if (!file_->ok()) trace("PDF ERROR cannot create " + target);
  open_ = true;
  // These 10 header bytes are counted in FileOffset, so the first object's cross-reference offset
  // is 10.
  write("%PDF-1.4\r\n");
  return *this;
}

// FileOffset advances even without a file, so the recorded object offsets always match the bytes
// that were handed to write.
void QVPDF::write(std::string_view data) {
  if (file_) file_->write(data);
  aReport.FileOffset += static_cast<long long>(data.size());
}

// The next cross-reference entry is the current offset. An entry's index is its object number, so
// objects must reach the file in ascending number order with none skipped.
void QVPDF::beginObject() { aReport.XrefOffsets.push_back(aReport.FileOffset); }

// --- pages -----------------------------------------------------------------------------------------

QVPDF& QVPDF::NewPage(std::optional<std::string> paper, std::optional<std::string> orientation,
                      std::optional<double> lpi, std::optional<std::string> family, std::optional<int> style,
                      std::optional<double> size) {
  if (!open_) return *this;
  // Each argument left out keeps the current setting; the font family and style come from the font
  // in use.
  std::string paperName = paper.value_or(aReport.PageName);
  std::string orient = orientation.value_or(aReport.Orientation);
  double lines = lpi.value_or(aReport.Lpi);
  std::string fontFamily = family.value_or(std::get<std::string>(GetFontInfo("NAME")));
  int fontStyle = style.value_or(std::get<int>(GetFontInfo("STYLE")));
  double fontSize = size.value_or(aReport.FontSize);
  // What was drawn while no page was open belongs to this page.
  if (pageOpen_) ClosePage();
  pageOpen_ = true;
  ++aReport.PageNo;
  // Row count of the previous page. For example, A4 portrait at 6 lpi gives 70.14 rows and A4
  // landscape gives 595.44 / 72 * 6 = 49.62, so landscape's LastLine becomes 48.62.
  const double rowsBefore = aReport.PageHeight / 72 * aReport.Lpi;
  // PageSize runs with the old orientation, then PageOrient and SetLPI each compute the size
  // again, so the final width and height follow all three settings.
  PageSize(paperName);
  PageOrient(orient);
  SetLPI(lines);
  if (const double rows = aReport.PageHeight / 72 * aReport.Lpi; rows != rowsBefore) {
    // Another paper height or line spacing: the usable rows follow the new page, or text of a
    // landscape page after a portrait one would run below its edge.
    aReport.TopLine = 1;
    aReport.LastLine = rows - 1;
    aReport.HeaderChanged = true;
  }
  SetFont(fontFamily, fontStyle, fontSize);
  // Forget the selected font and size so the header's first text selects them in the new content
  // stream, which inherits nothing from the previous page.
  aReport.LastFont = 0;
  aReport.LastSize = 0;
  DrawHeader();
  aReport.CurrentLine = 0;
  // Cleared again after the header, so the page's own first text selects its font anew.
  aReport.LastFont = 0;
  aReport.LastSize = 0;
  return *this;
}

QVPDF& QVPDF::ClosePage() {
  if (!open_) return *this;
  writePage();
  pageOpen_ = false;
  return *this;
}

// Page objects use the four numbers after LastObject: l+1 page, l+2 resources, l+3 content, l+4
// content length. Fonts and pictures new since the last page have numbers above l+4 and follow in
// that order.
void QVPDF::writePage() {
  ReportState& r = aReport;
  const int l = r.LastObject;

  // Pictures first placed on this page get their objects now; one that cannot be embedded is left out.
  std::vector<FreshImage> fresh;
  std::vector<std::string> pageFiles;  // each picture of the page once, in placement order
  for (const PageImage& image : r.PageImages) {
    if (std::find(pageFiles.begin(), pageFiles.end(), image.file) != pageFiles.end()) continue;
    bool known =
        std::any_of(r.DocImages.begin(), r.DocImages.end(), [&](const DocImage& d) { return d.file == image.file; });
    if (!known) {
      // A file that already failed is skipped without a second trace line.
      if (std::find(badPictures_.begin(), badPictures_.end(), image.file) != badPictures_.end()) continue;
      PictureResult picture = readPicture(image.file);
      std::optional<std::string> data;
      // The data is read in a second pass; it is refused when the file no longer matches what
      // readPicture found.
      if (picture.info) data = readPictureData(image.file, *picture.info);
      if (!picture.info || !data) {
        trace("PDF IMAGE SKIPPED " + image.file + ": " + (picture.error.empty() ? "cannot read" : picture.error));
        badPictures_.push_back(image.file);
        continue;
      }
      FreshImage f;
      // Numbered after every font registered during this page, which is why writeImageObject runs
      // after writeFontObjects below.
      f.object = ++r.NextObject;
      f.file = image.file;
      f.info = *picture.info;
      f.data = std::move(*data);
      r.DocImages.push_back({image.file, f.object, f.info.infoList()});
      f.position = static_cast<int>(r.DocImages.size());
      fresh.push_back(std::move(f));
    }
    pageFiles.push_back(image.file);
  }
  // Returns the 1-based position in DocImages, or 0 when absent. Every file in pageFiles has an
  // entry, so the lookups below always get k >= 1.
  auto imagePosition = [&](const std::string& file) {
    for (std::size_t i = 0; i < r.DocImages.size(); ++i) {
      if (r.DocImages[i].file == file) return static_cast<int>(i + 1);
    }
    return 0;
  };

  std::string out;
  out.reserve(1024);
  // Page object.
  beginObject();
  r.PageObjects.push_back(l + 1);
  appendInt(out, l + 1);
  // Parent 1 is the page tree that Close writes last of all.
  out += " 0 obj\r\n<<\r\n/Type /Page /Parent 1 0 R\r\n/Resources ";
  appendInt(out, l + 2);
  out += " 0 R\r\n/MediaBox [ 0 0 ";
  // The media box is the page size in effect when the page is closed, not when it was opened.
  appendFixed2(out, r.PageWidth);
  out += ' ';
  appendFixed2(out, r.PageHeight);
  out += " ]\r\n/Contents ";
  appendInt(out, l + 3);
  out += " 0 R\r\n>>\r\nendobj\r\n";
  write(out);

  // Resources.
  out.clear();
  beginObject();
  appendInt(out, l + 2);
  out += " 0 obj\r\n<<\r\n/ProcSet [ /PDF /Text /ImageB /ImageC ]";
  std::vector<int> fonts;
  for (int index : r.PageFonts) {
    // Each font once, and only fonts that have an object.
    if (std::find(fonts.begin(), fonts.end(), index) == fonts.end() && fontPosition(index) > 0) fonts.push_back(index);
  }
  // "/<prefix><k> <object> 0 R": resource k of the document under its name on the page.
  auto resource = [&out](std::string_view prefix, int k, int object) {
    out += "\r\n/";
    out += prefix;
    appendInt(out, k);
    out += ' ';
    appendInt(out, object);
    out += " 0 R";
  };
  if (!fonts.empty()) {
    out += "\r\n/Font\r\n<<";
    for (int index : fonts) {
      const int k = fontPosition(index);
      resource("Fo", k, r.DocFonts[static_cast<std::size_t>(k - 1)].object);
    }
    out += "\r\n>>";
  }
  if (!pageFiles.empty()) {
    out += "\r\n/XObject\r\n<<";
    for (const std::string& file : pageFiles) {
      const int k = imagePosition(file);
      resource("Image", k, r.DocImages[static_cast<std::size_t>(k - 1)].object);
    }
    out += "\r\n>>";
  }
  out += "\r\n>>\r\nendobj\r\n";
  write(out);

  // Content: the pictures first, so that they lie below the text and boxes.
  std::string content;
  // Every placement is drawn, even repeats of one file, because pageFiles only removes duplicate
  // resource entries; placements of refused files are dropped.
  for (const PageImage& image : r.PageImages) {
    if (std::find(pageFiles.begin(), pageFiles.end(), image.file) == pageFiles.end()) continue;
    int k = imagePosition(image.file);
    const ImageInfoList& info = r.DocImages[static_cast<std::size_t>(k - 1)].info;
    // Size in points is pixels / dpi * 72, with 72 dpi when the file gives none. For example, 600
    // px at 300 dpi is 144 points.
    double ownWidth = info[0] / (info[2] > 0 ? info[2] : 72.0) * 72.0;
    double ownHeight = info[1] / (info[3] > 0 ? info[3] : 72.0) * 72.0;
    // A width or height of 0 means the picture's own size.
    double w = image.width != 0 ? image.width : ownWidth;
    double h = image.height != 0 ? image.height : ownHeight;
    // q/Q keep the transform local. The cm matrix scales the unit-square image to w by h and moves
    // its lower-left corner to (left, PageHeight - top - h). For example, top 72 and h 144 on A4
    // gives y = 841.68 - 72 - 144 = 625.68.
    content += "\r\nq\r\n";
    appendNumber(content, w);
    content += " 0 0 ";
    appendNumber(content, h);
    content += ' ';
    appendNumber(content, image.left);
    content += ' ';
    appendNumber(content, r.PageHeight - image.top - h);
    content += " cm\r\n/Image";
    appendInt(content, k);
    content += " Do\r\nQ";
  }
  // Text and boxes come after the pictures, so they are painted over them.
  content += r.PageBuffer;

  out.clear();
  beginObject();
  appendInt(out, l + 3);
  // The length is stored in its own object l+4, written directly after the stream.
  std::size_t streamLength;
  if (ZipLevel > 0) {
    std::string packed = deflateZlib(content, ZipLevel);
    out += " 0 obj\r\n<</Length ";
    appendInt(out, l + 4);
    out += " 0 R/Filter /FlateDecode>>\r\nstream\r\n";
    write(out);
    write(packed);
    write("endstream\r\nendobj\r\n");
    streamLength = packed.size();
  } else {
    out += " 0 obj << /Length ";
    appendInt(out, l + 4);
    out += " 0 R >>\r\nstream";
    write(out);
    write(content);
    write("\r\nendstream\r\nendobj\r\n");
    streamLength = content.size();
  }

  out.clear();
  beginObject();
  appendInt(out, l + 4);
  out += " 0 obj\r\n";
  appendInt(out, static_cast<long long>(streamLength));
  out += "\r\nendobj\r\n";
  write(out);

  // Only fonts numbered above l+4 are new since the previous page, so each font object is written
  // once per document.
  writeFontObjects(l + 4);
  for (const FreshImage& image : fresh) writeImageObject(image);

  // For example, on the first page l = 1, Courier gets object 6, and pages use 2-5. After it,
  // LastObject = 6 and NextObject = 10, so page two uses 7-10 and the next new font gets 11.
  r.LastObject = r.NextObject;
  r.NextObject = r.LastObject + 4;
  r.PageBuffer.clear();
  r.PageFonts.clear();
  r.PageImages.clear();
}

void QVPDF::writeFontObjects(int above) {
  for (std::size_t i = 0; i < aReport.DocFonts.size(); ++i) {
    const DocFont& font = aReport.DocFonts[i];
    if (font.object <= above) continue;
    const int n = font.object;
    std::string out;
    beginObject();
    appendInt(out, n);
    // Only the first font of the document can be embedded. It takes three objects: the font n, its
    // descriptor n+1 and its program n+2, which registerFont reserved.
    if (i == 0 && embedded_) {
      out += " 0 obj\r\n<<\r\n/Type /Font\r\n/Subtype /TrueType\r\n/Name /Fo1\r\n/BaseFont /Font\r\n/Encoding ";
      out += cp850Encoding();
      out += "\r\n/FirstChar 32\r\n/LastChar 255\r\n/Widths [";
      for (int code = 32; code <= 255; ++code) {
        // A break before codes 41, 61, 81 and so on keeps the widths list in short lines.
        if (code > 32) out += (code - 32 - 9) % 20 == 0 ? "\r\n" : " ";
        out += (code == 127 || code == 255) ? "500" : "600";
      }
      out += " ]\r\n/FontDescriptor ";
      appendInt(out, n + 1);
      out += " 0 R\r\n>>\r\nendobj\r\n";
      write(out);
      out.clear();
      beginObject();
      appendInt(out, n + 1);
      out +=
          " 0 obj\r\n<<\r\n/Type /FontDescriptor\r\n/FontName /Font\r\n/FontBBox [-13 -273 613 912]\r\n"
          "/Ascent 912\r\n/Descent -273\r\n/CapHeight 912\r\n/XHeight 912\r\n/ItalicAngle 0\r\n/Flags 32\r\n"
          "/StemV 70\r\n/FontFile2 ";
      appendInt(out, n + 2);
      out += " 0 R\r\n>>\r\nendobj\r\n";
      write(out);
      out.clear();
      beginObject();
      appendInt(out, n + 2);
      out += " 0 obj\r\n<<\r\n/Length ";
      // Length is the size of the stored, deflated program; Length1 is the program's uncompressed
      // length, as a FontFile2 stream requires.
      appendInt(out, static_cast<long long>(embedded_->stream.size()));
      out += "\r\n/Filter /FlateDecode \r\n/Length1 ";
      appendInt(out, static_cast<long long>(embedded_->length1));
      out += "\r\n>>\r\nstream\r\n";
      write(out);
      write(embedded_->stream);
      write("\r\nendstream\r\nendobj\r\n");
      // Written once per document: the program need not stay in memory.
      std::string().swap(embedded_->stream);
      continue;
    }
    // Standard fonts are named, not embedded: the base name is entry index-1 of BaseFonts, using
    // WinAnsi encoding.
    out += " 0 obj\r\n<<\r\n/Type /Font\r\n/Subtype /Type1\r\n/Name /Fo";
    appendInt(out, static_cast<long long>(i + 1));
    out += "\r\n/BaseFont /";
    out += aReport.BaseFonts[static_cast<std::size_t>(font.index - 1)];
    out += "\r\n/Encoding /WinAnsiEncoding\r\n>>\r\nendobj\r\n";
    write(out);
  }
}

void QVPDF::writeImageObject(const FreshImage& image) {
  const PictureInfo& info = image.info;
  std::string out;
  beginObject();
  appendInt(out, image.object);
  out += " 0 obj\r\n<<\r\n/Type /XObject\r\n/Subtype /Image\r\n/Name /Image";
  appendInt(out, image.position);
  // TIFF strips go in unfiltered, so the filter array is empty; JPEG data is passed through with
  // DCTDecode.
  out += "\r\n/Filter [";
  if (info.dct) out += " /DCTDecode";
  out += " ]\r\n/Width ";
  appendInt(out, info.width);
  out += "\r\n/Height ";
  appendInt(out, info.height);
  out += "\r\n/BitsPerComponent ";
  appendInt(out, info.bits);
  out += "\r\n/ColorSpace /";
  int components = 1;
  switch (info.color) {
    case PictureColor::kGray: out += "DeviceGray"; break;
    case PictureColor::kRgb:
      out += "DeviceRGB";
      components = 3;
      break;
    case PictureColor::kCmyk:
      out += "DeviceCMYK";
      components = 4;
      break;
  }
  // Decode reverses each component's range. For CMYK that gives [1 0 1 0 1 0 1 0].
  if (info.invert) {
    out += "\r\n/Decode [";
    for (int i = 0; i < components; ++i) out += i == 0 ? "1 0" : " 1 0";
    out += "]";
  }
  out += "\r\n/Length ";
  appendInt(out, static_cast<long long>(image.data.size()));
  out += "\r\n>>\r\nstream\r\n";
  write(out);
  write(image.data);
  write("\r\nendstream\r\nendobj\r\n");
}

QVPDF& QVPDF::Close() {
  if (!open_) return *this;
  ReportState& r = aReport;
  // A document with no page, or with drawing or pictures left over after the last page, gets one
  // more page, including its header.
  if (pageOpen_) {
    ClosePage();
  } else if (r.PageObjects.empty() || !r.PageBuffer.empty() || !r.PageImages.empty()) {
    // A document needs a page; what was drawn outside any page lands on it.
    NewPage();
    ClosePage();
  }
  // The page tree is written now, and its offset fills the reserved entry 1.
  r.XrefOffsets[1] = r.FileOffset;
  std::string out = "1 0 obj\r\n<<\r\n/Type /Pages /Count ";
  appendInt(out, static_cast<long long>(r.PageObjects.size()));
  out += "\r\n/Kids [";
  for (int page : r.PageObjects) {
    out += ' ';
    appendInt(out, page);
    out += " 0 R";
  }
  out += " ]\r\n>>\r\nendobj\r\n";
  write(out);

  // Document information, catalog and outline take the three numbers after the last page's
  // objects; the last page left no other object above LastObject.
  const int info = r.LastObject + 1;
  out.clear();
  beginObject();
  appendInt(out, info);
  out += " 0 obj\r\n<<\r\n/Producer " + infoString(Producer) + "\r\n/Title " + infoString(Title) + "\r\n/Author " +
         infoString(Author) + "\r\n/Creator " + infoString(Creator) + "\r\n/Subject " + infoString(Subject) +
         "\r\n/Keywords " + infoString(Keywords) + "\r\n/CreationDate (D:";
  const platform::clock::DateTime now = platform::clock::processClock().now();
  char stamp[32];
  // The modulo keeps each field to its width, so the stamp is always 14 digits.
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", now.year % 10000, now.month % 100, now.day % 100,
                now.hour % 100, now.minute % 100, now.second % 100);
  out += stamp;
  out += ")\r\n>>\r\nendobj\r\n";
  write(out);

  const int catalog = info + 1;
  const int outlines = catalog + 1;
  out.clear();
  beginObject();
  appendInt(out, catalog);
  out += " 0 obj\r\n<< /Type /Catalog /Pages 1 0 R /Outlines ";
  appendInt(out, outlines);
  out += " 0 R";
  // The catalog always points at the outline object that writeOutline receives as its base;
  // readers are asked to show it only when bookmarks exist.
  if (!r.Bookmarks.empty()) out += " /PageMode /UseOutlines";
  out += " >>\r\nendobj\r\n";
  write(out);

  writeOutline(outlines);

  write(kCrLf);
  // The cross-reference table starts after the CRLF just written; startxref gives this offset.
  const long long xref = r.FileOffset;
  const std::size_t size = r.XrefOffsets.size();
  out = "xref\r\n0 ";
  appendInt(out, static_cast<long long>(size));
  // Entry 0 is the head of the free list, with generation 65535.
  out += "\r\n0000000000 65535 f\r\n";
  for (std::size_t i = 1; i < size; ++i) {
    char entry[32];
    // Each entry is exactly 20 bytes: a ten-digit offset, a space, generation 00000, a space, "n"
    // and CRLF.
    std::snprintf(entry, sizeof entry, "%010lld 00000 n\r\n", r.XrefOffsets[i]);
    out += entry;
  }
  out += "trailer << /Size ";
  appendInt(out, static_cast<long long>(size));
  out += " /Root ";
  appendInt(out, catalog);
  out += " 0 R /Info ";
  appendInt(out, info);
  out += " 0 R >>\r\nstartxref\r\n";
  appendInt(out, xref);
  out += "\r\n%%EOF\r\n";
  write(out);

  // The file is committed (synced or not according to durability), and a failure is only traced.
  // After the reset, every call waits for a new Init.
  if (file_ && !file_->commit(durability)) trace("PDF ERROR cannot write " + file_->target());
  resetDocument();
  return *this;
}

std::string QVPDF::infoString(std::string_view text) const {
  // Pure ASCII text goes out as a literal string through StringB.
  bool plain = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
  if (plain) return "(" + StringB(text) + ")";
  // Other letters as UTF-16 with a byte-order mark, which every reader takes for document information.
  std::string utf8 = base::cp850ToUtf8(text);
  std::string hex = "<FEFF";
  auto b = reinterpret_cast<const unsigned char*>(utf8.data());
  // Each UTF-8 sequence of up to three bytes is decoded to one 16-bit unit. For example, C3 A9
  // gives 00E9. A sequence cut short by the end of the text falls back to its lead byte's value.
  for (std::size_t i = 0; i < utf8.size();) {
    uint32_t cp = b[i];
    std::size_t n = 1;
    if ((cp & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      cp = (cp & 0x1F) << 6 | (b[i + 1] & 0x3F);
      n = 2;
    } else if ((cp & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
      cp = (cp & 0x0F) << 12 | (b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F);
      n = 3;
    }
    char unit[8];
    std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(cp & 0xFFFF));
    hex += unit;
    i += n;
  }
  return hex + ">";
}

// --- page sizes and fonts ---------------------------------------------------------------------------

QVPDF& QVPDF::PageSize(std::string_view name) {
  // The match ignores case, and the table's full name is stored, so "a4" and "A" both give "A4".
  std::string wanted = upperAscii(name);
  const PaperSize* found = &kPapers[0];
  for (const PaperSize& paper : kPapers) {
    if (std::string_view(paper.name).substr(0, wanted.size()) == wanted) {
      found = &paper;
      break;
    }
  }
  aReport.PageName = found->name;
  // Only an orientation starting with P (either case) is portrait; anything else, empty included,
  // swaps width and height. A4 landscape is 841.68 by 595.44.
  bool portrait = !aReport.Orientation.empty() && base::upperAscii(aReport.Orientation[0]) == 'P';
  double w = found->width * 72, h = found->height * 72;
  aReport.PageWidth = portrait ? w : h;
  aReport.PageHeight = portrait ? h : w;
  return *this;
}

QVPDF& QVPDF::PageOrient(std::string_view orientation) {
  aReport.Orientation = std::string(orientation);
  return PageSize(aReport.PageName);
}

QVPDF& QVPDF::SetLPI(double lpi) {
  static constexpr double kAllowed[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 48};
  // Any other value gives 6; for example, 5 becomes 6. The page size is computed again from the
  // stored name and orientation.
  aReport.Lpi = std::find(std::begin(kAllowed), std::end(kAllowed), lpi) != std::end(kAllowed) ? lpi : 6;
  return PageSize(aReport.PageName);
}

int QVPDF::PageNumber(int number) {
  // A positive number sets the page number; 0 or less only reads it.
  if (number > 0) aReport.PageNo = number;
  return aReport.PageNo;
}

int QVPDF::fontPosition(int index) const {
  for (std::size_t i = 0; i < aReport.DocFonts.size(); ++i) {
    if (aReport.DocFonts[i].index == index) return static_cast<int>(i + 1);
  }
  return 0;
}

bool QVPDF::isEmbedded(int index) const {
  // True only for the first registered font, and only when its program loaded.
  return embedded_ && !aReport.DocFonts.empty() && aReport.DocFonts.front().index == index;
}

void QVPDF::registerFont(int index) {
  // Each font index gets one object per document, and later selections reuse it.
  if (fontPosition(index) > 0) return;
  ReportState& r = aReport;
  bool first = r.DocFonts.empty();
  r.DocFonts.push_back({index, ++r.NextObject});
  // Embedding is tried only when the document's first font is registered. FontFile must be set
  // before then, which in practice means before the first NewPage, because NewPage selects a font.
  // On failure the font stays a standard Type1 font.
  if (first && !FontFile.empty()) {
    FontProgramResult program = loadFontProgram(FontFile, ZipLevel);
    if (program.program) {
      embedded_ = std::move(program.program);
      r.NextObject += 2;  // descriptor and font program follow the font
    } else {
      trace("PDF FONT NOT EMBEDDED " + FontFile + ": " + program.error);
    }
  }
}

QVPDF& QVPDF::SetFont(std::string_view family, int style, double size, std::string_view id) {
  // While the header template is being edited, the call is stored in it and the current font is
  // left alone.
  if (aReport.HeaderEdit) {
    Header("PDFSETFONT", id, {std::string(family), style, size});
    return *this;
  }
  style = std::clamp(style, 0, 3);
  std::string name = upperAscii(family);
  // TIMES gives 1-4, HELVETICA 5-8, and any other family Courier 9-12. For example, ("helvetica",
  // 1) gives 6, Helvetica-Bold.
  int index = name == "TIMES" ? style + 1 : name == "HELVETICA" ? style + 5 : style + 9;
  aReport.FontSize = size;
  return useFont(index);
}

QVPDF& QVPDF::useFont(int index) {
  aReport.FontIndex = index;
  // Recorded on every call; duplicates are removed when the page is written.
  aReport.PageFonts.push_back(index);
  registerFont(index);
  return *this;
}

std::variant<std::string, int> QVPDF::GetFontInfo(std::string_view what) const {
  if (what == "NAME") {
    const std::string& base = aReport.BaseFonts[static_cast<std::size_t>(aReport.FontIndex - 1)];
    if (base.starts_with("Times")) return std::string("Times");
    if (base.starts_with("Helvetica")) return std::string("Helvetica");
    return std::string("Courier");
  }
  // The style is the position within the family group. For example, index 7 (Helvetica-Oblique)
  // gives 2.
  return (aReport.FontIndex - 1) % 4;
}

namespace {
// Keeps the family group and replaces the style. For example, index 10 with style 2 gives (9 / 4)
// * 4 + 2 + 1 = 11, Courier-Oblique.
int styledIndex(int fontIndex, int style) { return (fontIndex - 1) / 4 * 4 + style + 1; }
}  // namespace

QVPDF& QVPDF::Normal() { return useFont(styledIndex(aReport.FontIndex, 0)); }

QVPDF& QVPDF::Bold() { return useFont(styledIndex(aReport.FontIndex, 1)); }

QVPDF& QVPDF::Italic() { return useFont(styledIndex(aReport.FontIndex, 2)); }

QVPDF& QVPDF::BoldItalic() { return useFont(styledIndex(aReport.FontIndex, 3)); }

// --- pictures ----------------------------------------------------------------------------------------

QVPDF& QVPDF::Image(std::string_view file, std::optional<double> row, double column, std::string_view units,
                    double height, double width, std::string_view id) {
  // Without a row, the picture goes on the current line.
  double at = row.value_or(aReport.CurrentLine);
  if (aReport.HeaderEdit) {
    Header("PDFIMAGE", id, {std::string(file), at, column, std::string(units), height, width});
    return *this;
  }
  PageImage image;
  image.file = std::string(file);
  std::string u = upperAscii(units);
  // "M" uses millimetres from the top edge, so top is a plain mm-to-points conversion, not M2Y,
  // which measures from the bottom.
  if (u == "M") {
    image.top = at * 72 / 25.4;
    image.left = M2X(column);
    image.height = height * 72 / 25.4;
    image.width = M2X(width);
  } else if (u == "R") {
    // Rows become points at 72 / Lpi each. For example, row 10 at 6 lpi is 120 points down. A
    // width of 0 stays 0, so the picture keeps its own width.
    image.top = at * 72 / aReport.Lpi;
    image.left = columnX(column);
    image.height = height * 72 / aReport.Lpi;
    image.width = width != 0 ? columnX(width) : 0;
  } else {
    image.top = at;
    image.left = column;
    image.height = height;
    image.width = width;
  }
  aReport.PageImages.push_back(std::move(image));
  return *this;
}

// A refused file gives an empty list; the refusal's reason is dropped.
ImageInfoList QVPDF::ImageInfo(std::string_view file) const {
  PictureResult picture = readPicture(file);
  return picture.info ? picture.info->infoList() : ImageInfoList{};
}

ImageInfoList QVPDF::TIFFInfo(std::string_view file) const {
  PictureResult picture = readTiff(file);
  return picture.info ? picture.info->infoList() : ImageInfoList{};
}

ImageInfoList QVPDF::JPEGInfo(std::string_view file) const {
  PictureResult picture = readJpeg(file);
  return picture.info ? picture.info->infoList() : ImageInfoList{};
}

// --- unit conversions --------------------------------------------------------------------------------

double QVPDF::M2X(double mm) const { return round2(mm * 72 / 25.4); }
// Millimetres from the top become points from the bottom edge.
double QVPDF::M2Y(double mm) const { return round2(aReport.PageHeight - mm * 72 / 25.4); }
double QVPDF::X2M(double points) const { return round2(points * 25.4 / 72); }
// Rows become points from the bottom. For example, row 10 at 6 lpi on A4 is 841.68 - 120 = 721.68.
double QVPDF::R2D(double row) const { return round2(aReport.PageHeight - row * 72 / aReport.Lpi); }
double QVPDF::R2M(double row) const { return round2(25.4 * row / aReport.Lpi); }
// Whole rows only: 25.4 mm at 6 lpi is 6 rows, and anything less than one row's height is dropped.
double QVPDF::M2R(double mm) const { return std::trunc(aReport.Lpi * mm / 25.4); }

// ReportWidth columns share the page width minus both margins and 9 points. For example, on A4
// portrait a 3 mm margin is about 8.5 points, so column 100 of 200 lies about 8.5 + 569.44 / 2 =
// 293.2 points in.
double QVPDF::columnX(double column) const {
  double margin = M2X(aReport.LeftMargin);
  return margin + column / aReport.ReportWidth * (aReport.PageWidth - 2 * margin - 9);
}

// --- handing the file on -----------------------------------------------------------------------------

namespace {
// Gives nothing when the file does not exist or the working directory cannot be read; relative
// paths are joined to the working directory.
std::optional<std::string> absoluteExisting(std::string_view file) {
  auto path = platform::path::resolveExisting(file);
  if (!path) return std::nullopt;
  if (!path->empty() && (*path)[0] == '/') return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return std::nullopt;
  return platform::path::join(cwd, *path);
}
}  // namespace

QVPDF& QVPDF::FilePrint(std::string_view file) {
  auto path = absoluteExisting(file);
  if (!path) {
    trace("PDF PRINT missing file " + std::string(file));
    return *this;
  }
  // The argument vector is the print program, then "-d" and the printer only when one is named,
  // then the file.
  std::vector<std::string> argv{printProgram};
  if (!printerName.empty()) {
    argv.push_back("-d");
    argv.push_back(printerName);
  }
  argv.push_back(*path);
  if (!common::RUNEXTERNAL(argv)) trace("PDF PRINT failed " + *path);
  return *this;
}

QVPDF& QVPDF::Execute(std::string_view file) {
  auto path = absoluteExisting(file);
  if (!path) {
    trace("PDF OPEN missing file " + std::string(file));
    return *this;
  }
  // A failure to start the opener is only traced; the method returns as usual.
  if (!common::RUNEXTERNAL({openProgram, *path})) trace("PDF OPEN failed " + *path);
  return *this;
}

}  // namespace output::pdf
