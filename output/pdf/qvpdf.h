// QVPDF: writes one PDF 1.4 document page by page, straight to disk. Each page reaches the file when
// it is closed; the page tree, document information, catalog, outline, cross-reference table and
// trailer follow at Close. Text is drawn in the twelve standard fonts (WinAnsi: the system's code page
// 850 text is converted on its way into the page) or in one embedded TrueType font; pictures are JPEG
// (passed through) and uncompressed TIFF files. Page content is deflated at ZipLevel.
//
// The document is written to a temporary file beside the target and renamed at Close: an existing file
// of that name is removed when the document starts, so a failed or unfinished run leaves no file that
// looks finished.
//
// Units: "R" rows and columns of the row grid, "M" millimetres from the top-left corner, "D" points
// from the bottom-left corner.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "output/pdf/font_program.h"
#include "output/pdf/font_widths.h"
#include "output/pdf/picture.h"
#include "platform/file/file.h"
#include "output/pdf/typed_list.h"

namespace output::pdf {

// Pixel width, pixel height, horizontal and vertical resolution (dpi), bits per component, byte offset
// and byte length of the picture data; empty when the file is no usable picture.
using ImageInfoList = std::vector<double>;

struct Bookmark {
  int level = 1;
  std::string title;
  int parent = 0, prev = 0, next = 0, first = 0, last = 0, count = 0;
  int page = 0;
  double height = 0;  // destination height in points
};

struct DocFont {
  int index = 0;  // 1-12 in BaseFonts
  int object = 0;
};

struct DocImage {
  std::string file;
  int object = 0;
  ImageInfoList info;
};

struct PageImage {
  std::string file;
  double top = 0, left = 0, height = 0, width = 0;  // points; top measured down from the top edge
};

// The document state.
struct ReportState {
  int FontIndex = 9;
  double FontSize = 12;
  double Lpi = 6;
  std::string PageName = "A4";
  std::string Orientation = "P";
  double PageWidth = 595.44;
  double PageHeight = 841.68;
  double ReportWidth = 200;
  int PageNo = 0;
  double CurrentLine = 0;
  int LastFont = 0;
  double LastSize = 0;
  std::string PageBuffer;
  int LastObject = 1;
  long long FileOffset = 0;
  std::array<std::string, 12> BaseFonts{};
  bool HeaderChanged = true;
  bool HeaderEdit = false;
  int NextObject = 5;
  double TopLine = 1;
  double LeftMargin = 3;
  double LastLine = 0;
  std::vector<int> PageObjects;
  std::vector<long long> XrefOffsets;
  std::vector<Bookmark> Bookmarks;
  ItemList HeaderItems;
  std::vector<DocFont> DocFonts;
  std::vector<DocImage> DocImages;
  std::vector<PageImage> PageImages;
  std::vector<int> PageFonts;
  ::output::pdf::FontWidths FontWidths = ::output::pdf::FontWidths::builtIn();
  bool Flag = false;  // Init's third argument; nothing reads it
};

class QVPDF {
 public:
  // New(file): starts a document (Init).
  explicit QVPDF(std::string_view file, int columns = 200, bool flag = false);
  // The same, with the trace lines going to the sink from the start (a file that cannot be created).
  QVPDF(std::string_view file, int columns, std::function<void(const std::string&)> sink);
  ~QVPDF();  // a document that was not closed leaves no file
  QVPDF(const QVPDF&) = delete;
  QVPDF& operator=(const QVPDF&) = delete;

  ReportState aReport;
  int ZipLevel = 7;
  // Whether Close syncs the file to disk: kSynced for a document kept for the user or handed on;
  // kScratch for a rendering that lives for seconds (an attachment about to be sent, a fax page).
  platform::file::Durability durability = platform::file::Durability::kSynced;
  std::string Producer;
  std::string Title;
  std::string Author;
  std::string Creator;
  std::string Subject;
  std::string Keywords;
  std::string FontFile;  // TrueType program to embed; read when the first font is selected

  // Where trace lines go (a picture or font that cannot be embedded, a file that cannot be written).
  // Unset: standard error.
  std::function<void(const std::string&)> traceSink;
  // Printing and opening a finished file: the spooler's program with an optional printer (empty: the
  // default printer), and the desktop's opener.
  std::string printProgram = "lp";
  std::string printerName;
  std::string openProgram = "xdg-open";

  // --- document, pages, fonts ---
  QVPDF& Init(std::string_view file, int columns = 200, bool flag = false);
  QVPDF& NewPage(std::optional<std::string> paper = {}, std::optional<std::string> orientation = {},
                 std::optional<double> lpi = {}, std::optional<std::string> family = {}, std::optional<int> style = {},
                 std::optional<double> size = {});
  QVPDF& ClosePage();
  QVPDF& Close();
  QVPDF& PageSize(std::string_view name = "LETTER");
  QVPDF& PageOrient(std::string_view orientation = "P");
  QVPDF& SetFont(std::string_view family = "Courier", int style = 0, double size = 10, std::string_view id = {});
  // "NAME": "Times", "Helvetica" or "Courier"; anything else: the style 0-3.
  std::variant<std::string, int> GetFontInfo(std::string_view what = "NAME") const;
  QVPDF& Normal();
  QVPDF& Bold();
  QVPDF& Italic();
  QVPDF& BoldItalic();
  QVPDF& SetLPI(double lpi);
  int PageNumber(int number = 0);

  // --- pictures ---
  QVPDF& Image(std::string_view file, std::optional<double> row = {}, double column = 0, std::string_view units = "R",
               double height = 0, double width = 0, std::string_view id = {});
  ImageInfoList ImageInfo(std::string_view file) const;
  ImageInfoList TIFFInfo(std::string_view file) const;
  ImageInfoList JPEGInfo(std::string_view file) const;

  // --- text ---
  QVPDF& AtSay(std::string_view text, std::optional<double> row = {}, std::optional<double> column = {},
               std::string_view units = "R", bool exact = false, std::string_view id = {});
  QVPDF& Center(std::string_view text, std::optional<double> row = {}, std::optional<double> column = {},
                std::string_view units = "R", bool exact = false, std::string_view id = {});
  QVPDF& RJust(std::string_view text, std::optional<double> row = {}, std::optional<double> column = {},
               std::string_view units = "R", bool exact = false, std::string_view id = {});
  std::string Reverse(std::string_view text) const;
  std::string UnderLine(std::string_view text) const;
  double Length(std::string_view text) const;  // millimetres
  std::string StringB(std::string_view text) const;
  int Text(std::string_view text, double top, double left, double width, int indent = -1, int justification = 4,
           std::string_view units = "R", std::string_view prefix = {}, bool print = true);
  int TextCount(std::string_view text, double top, double left, double width, int indent = -1, int justification = 4,
                std::string_view units = "R", std::string_view prefix = {});
  // Line ends between token i and the next one: the paragraph break that follows token i.
  int TextNextPara(std::string_view text, std::string_view delimiters, long i) const;

  // --- boxes ---
  QVPDF& Box(double top, double left, double bottom, double right, double border = 0, double shade = 0,
             std::string_view units = "M", std::string_view colour = {}, std::string_view id = {});
  // Colours are three bytes r, g, b; empty: black border, white fill.
  void Box1(double top, double left, double bottom, double right, double width = 0.5,
            std::string_view borderColour = {}, std::string_view fillColour = {});

  // --- row grid ---
  double NewLine(double rows = 1);
  QVPDF& CheckLine(double row);

  // --- bookmarks ---
  QVPDF& BookOpen();
  QVPDF& BookClose();
  QVPDF& BookAdd(std::optional<std::string> title = {}, int level = 1, std::optional<int> page = {}, double line = 0);
  int BookParent(int position, int level, int base) const;
  int BookPrev(int position, int level, int base) const;
  int BookNext(int position, int level, int base) const;
  int BookFirst(int position, int level, int base) const;
  int BookLast(int position, int level, int base) const;
  int BookCount(int position, int level) const;

  // --- header template ---
  QVPDF& OpenHeader(std::string_view file = {});
  QVPDF& EditOnHeader();
  QVPDF& EditOffHeader();
  QVPDF& CloseHeader();
  int DeleteHeader(std::string_view id);
  QVPDF& EnableHeader(std::string_view id);
  QVPDF& DisableHeader(std::string_view id);
  QVPDF& SaveHeader(std::string_view file);
  std::string Header(std::string_view function, std::string_view id, ItemList arguments);
  QVPDF& DrawHeader();
  QVPDF& Margins(std::optional<double> top = {}, std::optional<double> left = {}, std::optional<double> last = {});
  QVPDF& CreateHeader(std::string_view file, std::optional<std::string> paper = {},
                      std::optional<std::string> orientation = {}, std::optional<double> lpi = {});

  // --- unit conversions (two decimals) ---
  double M2X(double mm) const;
  double M2Y(double mm) const;
  double X2M(double points) const;
  double R2D(double row) const;
  double R2M(double row) const;
  double M2R(double mm) const;

  // --- handing the file on ---
  QVPDF& FilePrint(std::string_view file);
  QVPDF& Execute(std::string_view file);

  // Whether a page is open (started by NewPage and not yet closed).
  bool pageOpen() const { return pageOpen_; }

 private:
  struct TextLine;
  void trace(const std::string& line) const;
  void write(std::string_view data);
  void beginObject();
  void registerFont(int index);
  QVPDF& useFont(int index);          // the font from now on, a resource of this page
  int fontPosition(int index) const;  // 1-based position in DocFonts, 0 when not registered
  bool isEmbedded(int index) const;
  std::string toPageText(std::string_view text, int fontIndex) const;
  double textWidthPoints(std::string_view pageText, int fontIndex, double size) const;
  double columnX(double column) const;
  double gridRow(double row, bool exact);
  void writePage();
  void writeFontObjects(int above);
  struct FreshImage;
  void writeImageObject(const FreshImage& image);
  void writeOutline(int base);
  std::string infoString(std::string_view text) const;
  void drawHeaderElement(const ItemList& element);
  int layoutText(std::string_view text, double top, double left, double width, int indent, int justification,
                 std::string_view units, std::string_view prefix, bool print);
  void TextPrint(const TextLine& line, bool print);
  QVPDF& placeAligned(std::string_view text, std::optional<double> row, double column, std::string_view units,
                      bool exact, std::string_view id, bool centre);
  void resetDocument();

  std::optional<platform::file::ReplacementFile> file_;
  bool open_ = false;
  bool pageOpen_ = false;
  bool drawingHeader_ = false;  // replaying the header template: no page breaks from inside it  // a page was ever
                                // started (explicitly) in this document
  std::optional<FontProgram> embedded_;   // the program of DocFonts' first font, when embedded
  std::vector<std::string> badPictures_;  // files already reported as not embeddable
};

}  // namespace output::pdf
