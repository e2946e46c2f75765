// QVGUI: the printing class. One object selects a printer of the spooler (CUPS), changes fields of
// its device mode, measures the page, converts positions from one of five unit systems into device
// pixels and brackets output into one document of pages; it keeps named fonts, pens, brushes,
// regions and image lists and draws text, shapes and pictures.
//
// Pages are drawn with cairo in a fixed virtual resolution of 600 dpi, origin at the top-left corner
// of the printable area. A document becomes one PDF that is handed to the spooler as a single job
// at Enddoc: a print that is cancelled or killed before that leaves no job behind. The PDF keeps its
// text (white archive index text included), so archive and e-invoice queues receive searchable text.
//
// Text crosses into the class as code page 850 (texts, names, titles) and leaves it as UTF-8 (the
// drawn text and the job title). Fonts are loaded from font files by path: the Windows faces Arial,
// Times New Roman and Courier New from the metric-compatible Liberation fonts, other faces from
// <Windows folder>/Fonts.
//
// Positions are {row, column} lists in the current unit system (SetUnits). Absent arguments are
// std::nullopt. Members and methods keep the names the rest of the system uses; the lists that the
// class keeps 1-based (DEVCAPS, the stores) are 0-based vectors here: DEVCAPS[i - 1] is index i.
//
// In recording mode (SelectPrinter with the preview flag) pages are kept in METAFILES as enhanced
// metafiles instead of being printed. There is no screen: the print dialog counts as cancelled and
// the preview methods do nothing.
//
// Each object keeps its own printer state, so objects in different threads do not meet; one object
// is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "output/pdf/typed_list.h"
#include "platform/print/print_queue.h"
#include "platform/print/queue_cache.h"

namespace output::gdi {

class PrintState;  // the printer state and its printing primitives (primitives.h)

// A handle of a context, font, pen, brush, region or image list; 0 is none.
using Handle = std::int64_t;

// A value of any of the runtime types: absent (NIL), logical, number, text (code page 850), date or a
// list of values. Say, SAYCONVERT, STR2ARR and ReportData take and give these.
using Value = output::pdf::ListItem;
using ValueList = output::pdf::ItemList;

// A colour: red + green * 256 + blue * 65536, given as that number or as the three values.
struct Colour {
  long long value = 0;
  Colour(long long number) : value(number) {}  // NOLINT: a number is a colour
  Colour(long long red, long long green, long long blue) : value(red + green * 256 + blue * 65536) {}
};

// {row, column}.
using Position = std::array<double, 2>;
using PointList = std::vector<Position>;

// One paper form of the selected printer: name, identifier, width and height in tenths of a
// millimetre, all as texts.
struct PaperName {
  std::string name, id, width, height;
  bool operator==(const PaperName&) const = default;
};

// One paper bin: name and identifier, as texts.
struct BinName {
  std::string name, id;
  bool operator==(const BinName&) const = default;
};

// A font as defined: face (upper-cased, trimmed), size in points (-1 not given), width, angle in
// degrees (-1 not given), styles 1 or 0. The printer's own fonts have no definition (defined false).
struct FontDefinition {
  bool defined = false;
  std::string face;
  double size = -1;
  long width = 0;
  double angle = -1;
  int bold = 0, italic = 0, underline = 0, strikeout = 0;
};

// Fonts: handles, names, the reference font (measurements and row steps) and definitions, at the same
// positions. Position 0 ("*") is the current font, position 1 "DEFAULT" the printer's own.
struct FontStore {
  std::vector<Handle> handles;
  std::vector<std::string> names;
  Handle reference = 0;
  std::vector<FontDefinition> definitions;
};

// Brushes, pens and regions: handles and names at the same positions; position 0 ("*") is the current
// object, position 1 "DEFAULT".
struct ObjectStore {
  std::vector<Handle> handles;
  std::vector<std::string> names;
};

// An image list: handle, image count, width and height of one image in pixels.
struct ImageListRecord {
  Handle handle = 0;
  long count = 0, width = 0, height = 0;
  bool operator==(const ImageListRecord&) const = default;
};

struct ImageListStore {
  std::vector<ImageListRecord> records;
  std::vector<std::string> names;
};

// One recorded page: the page as an enhanced metafile (its complete bytes, header first), printable
// height and width in millimetres, printable height and width in pixels, orientation and paper code.
struct RecordedPage {
  std::string metafile;
  long heightMm = 0, widthMm = 0, heightPx = 0, widthPx = 0, orientation = 0, paperSize = 0;
};

// GetObjByName: a handle or position (a number), or an image-list record.
using ObjectEntry = std::variant<long long, ImageListRecord>;

// Device-mode what-codes (SetDevMode).
inline constexpr long kDmOrientation = 1;
inline constexpr long kDmPaperSize = 2;
inline constexpr long kDmScale = 16;
inline constexpr long kDmCopies = 256;
inline constexpr long kDmDefaultSource = 512;
inline constexpr long kDmPrintQuality = 1024;
inline constexpr long kDmColor = 2048;
inline constexpr long kDmDuplex = 4096;
inline constexpr long kDmMediaType = 33554432;

class QVGUI {
 public:
  // The object with its defaults; New() reads the printer list.
  QVGUI();
  ~QVGUI();
  QVGUI(const QVGUI&) = delete;
  QVGUI& operator=(const QVGUI&) = delete;

  // --- members (those marked "class only" are used by the class's own methods) ---
  Handle hDC = 0;           // drawing target: the printer's context, or the current page's metafile
  Handle hDCRef = 0;        // class only: the printer's context (reference context)
  std::string PrinterName;  // the name the printer was selected by; empty when selection failed
  bool lEscaped = false;
  long nFromPage = 1;
  long nToPage = 0;
  long CurPage = 1;  // class only
  long nCopies = 1;
  long nWhatToPrint = 0;
  long PrintOpt = 1;  // class only
  std::string PrinterDefault;
  long Error = 0;  // 1 after a failed operation; after drawing, its result; never reset by the class
  std::vector<PaperName> PaperNames;
  std::vector<BinName> BINNAMES;
  std::string DOCNAME = "qvgui";
  long long TextColor = 0;
  long long BkColor = 16777215;
  long BkMode = 1;
  long PolyFillMode = 1;
  std::array<long long, 10> Cargo{};
  FontStore FONTS;
  ObjectStore BRUSHES;
  ObjectStore PENS;
  ObjectStore REGIONS;
  ImageListStore IMAGELISTS;
  int UNITS = 0;
  std::array<long, 17> DEVCAPS{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
  double ROWKOR = 0;  // pixels added to every Say row when above 0
  double MAXROW = 0;
  double MAXCOL = 0;
  std::vector<RecordedPage> METAFILES;  // class only
  bool PREVIEWMODE = false;
  bool THUMBNAILS = false;
  bool CLSPREVIEW = true;
  Position VIEWPORTORG{0, 0};  // pixels
  std::array<double, 4> PREVIEWRECT{};
  bool PRINTINGEMF = false;  // class only
  bool PRINTING = false;
  double PREVIEWSCALE = 1;
  std::vector<std::string> Printers;  // queue names of the installed printers
  std::vector<std::string> Ports;     // each printer's description (CUPS printer-info), same order
  double Version = 2.17;              // class only

  // Where the trace lines go ("Printer Select 1" ..., refused device-mode values). Unset: nowhere.
  std::function<void(const std::string&)> traceSink;

  // --- printer, device mode, document and pages ---
  // Reads the printer list and the default printer; Error 1 when there is no printer.
  QVGUI& New();
  // Absent name: the default printer; empty name: the print dialog (cancelled: there is no screen);
  // otherwise the printer with that queue name, or else the first whose description equals it.
  void SelectPrinter(std::optional<std::string> name = std::nullopt, bool preview = false);
  // One device-mode field; a value the queue does not support is refused with a trace.
  QVGUI& SetDevMode(long what, long value);
  // A user paper size of width x height tenths of a millimetre.
  QVGUI& SetUserMode(long what, long width, long height);
  QVGUI& Startdoc(std::optional<std::string> docName = std::nullopt);
  QVGUI& SetPage(std::optional<long> orientation = std::nullopt, std::optional<long> paperSize = std::nullopt,
                 std::optional<std::string> fontName = std::nullopt);
  QVGUI& Startpage();
  QVGUI& Endpage();
  // Before New and SelectPrinter: the queues the caller keeps open between its documents, with their
  // printer list (a printer selected again is not read anew from the spooler while it is configured
  // as before).
  void keepQueues(std::shared_ptr<platform::print::QueueCache> queues);
  // Hands the document to the spooler as one job.
  QVGUI& Enddoc();
  // The spooler job the last Enddoc handed over, with the queue that took it (id 0: none); kept until
  // the next Startdoc, End included.
  const platform::print::JobResult& spooledJob() const;
  // Restores the printer, releases every object and the printer state; the object is not used again.
  void End();
  // Returns the previous unit system.
  int SetUnits(std::optional<int> units = std::nullopt, std::optional<double> rows = std::nullopt,
               std::optional<double> columns = std::nullopt);
  // {row, column} in device pixels; with size true the printable-area offset is not subtracted.
  Position Convert(const Position& position, bool size = false) const;
  double GetVersion() const { return Version; }

  // --- colours and modes ---
  long long SetTextColor(std::optional<Colour> colour = std::nullopt);  // returns the previous
  long long GetTextColor() const { return TextColor; }
  long long SetBkColor(std::optional<Colour> colour = std::nullopt);  // returns the previous
  long long GetBkColor() const { return BkColor; }
  long SetBkMode(long mode);  // 1 transparent, other values opaque; returns the previous
  long GetBkMode() const { return BkMode; }
  long SetPolyFillMode(long mode);  // 1 alternate, 2 winding; returns the previous
  long GetPolyFillMode() const { return PolyFillMode; }
  // A colour keyword (trimmed, any case) or its number 1-140: 0xFF000000 + its colour; 0 otherwise.
  long long DxColors(const Value& nameOrNumber) const;
  long long SetRGB(long long red, long long green, long long blue) const;

  // --- named objects ---
  QVGUI& DefineImageList(std::string_view name, std::string_view picture, long count = 0);
  QVGUI& DrawImageList(std::string_view name, long index, double row, double column,
                       std::optional<double> toRow = std::nullopt, std::optional<double> toColumn = std::nullopt,
                       long style = 0, std::optional<Colour> background = std::nullopt);
  QVGUI& DefineBrush(std::string_view name, std::optional<long> style = std::nullopt,
                     std::optional<Colour> colour = std::nullopt, std::optional<long> hatch = std::nullopt);
  QVGUI& ModifyBrush(std::string_view name, std::optional<long> style = std::nullopt,
                     std::optional<Colour> colour = std::nullopt, std::optional<long> hatch = std::nullopt);
  QVGUI& SelectBrush(std::string_view name);
  QVGUI& DefinePen(std::string_view name, std::optional<long> style = std::nullopt,
                   std::optional<long> width = std::nullopt, std::optional<Colour> colour = std::nullopt);
  QVGUI& ModifyPen(std::string_view name, std::optional<long> style = std::nullopt,
                   std::optional<long> width = std::nullopt, std::optional<Colour> colour = std::nullopt);
  QVGUI& SelectPen(std::string_view name);
  QVGUI& DefineFont(std::string_view name, std::optional<std::string> face = std::nullopt,
                    std::optional<double> size = std::nullopt, std::optional<long> width = std::nullopt,
                    std::optional<double> angle = std::nullopt, bool bold = false, bool italic = false,
                    bool underline = false, bool strikeout = false);
  QVGUI& ModifyFont(std::string_view name, std::optional<std::string> face = std::nullopt,
                    std::optional<double> size = std::nullopt, std::optional<long> width = std::nullopt,
                    std::optional<double> angle = std::nullopt, bool bold = false, bool noBold = false,
                    bool italic = false, bool noItalic = false, bool underline = false, bool noUnderline = false,
                    bool strikeout = false, bool noStrikeout = false);
  QVGUI& SelectFont(std::string_view name);
  // type 'F' fonts, 'B' brushes, 'P' pens, 'R' regions, 'I' image lists. The entry (an image list's
  // record), or with index true its 1-based position; 0 when nothing matches.
  ObjectEntry GetObjByName(std::string_view name, char type, bool index = false) const;

  // --- text ---
  QVGUI& DrawText(double row, double column, std::optional<double> toRow, std::optional<double> toColumn,
                  std::string_view text, long format = 0, std::optional<std::string> font = std::nullopt);
  QVGUI& TextOut(double row, double column, std::string_view text, std::optional<std::string> font = std::nullopt);
  // Prints a value as lines (texts split at CR LF, lists one line per element), each a character
  // height of the reference font below the last; row is the top of the reference font's cell.
  QVGUI& Say(double row, double column, const Value& value, std::optional<std::string> font = std::nullopt,
             std::optional<Colour> colour = std::nullopt, std::optional<long> alignment = std::nullopt);
  void SetCharset(long charset);
  // size becomes {height, width} in pixels (GetTextExtent_mm: millimetres).
  QVGUI& GetTextExtent(std::string_view text, std::array<double, 2>& size,
                       std::optional<std::string> font = std::nullopt);
  QVGUI& GetTextExtent_mm(std::string_view text, std::array<double, 2>& size,
                          std::optional<std::string> font = std::nullopt);
  long SetTextCharExtra(double width);  // returns the previous extra spacing in pixels
  long GetTextCharExtra() const;
  void SetTextJustification(double width);
  long GetTextJustification() const;
  long SetTextAlign(long alignment);  // returns the previous
  long GetTextAlign() const;

  // --- shapes (Error := 1 when drawn, 0 when not); absent to-row/to-column mean MAXROW/MAXCOL ---
  QVGUI& Rectangle(double row, double column, std::optional<double> toRow = std::nullopt,
                   std::optional<double> toColumn = std::nullopt, std::optional<std::string> pen = std::nullopt,
                   std::optional<std::string> brush = std::nullopt);
  QVGUI& RoundRect(double row, double column, std::optional<double> toRow, std::optional<double> toColumn,
                   double ellipseHeight, double ellipseWidth, std::optional<std::string> pen = std::nullopt,
                   std::optional<std::string> brush = std::nullopt);
  QVGUI& FillRect(double row, double column, std::optional<double> toRow = std::nullopt,
                  std::optional<double> toColumn = std::nullopt, std::optional<std::string> brush = std::nullopt);
  QVGUI& FrameRect(double row, double column, std::optional<double> toRow = std::nullopt,
                   std::optional<double> toColumn = std::nullopt, std::optional<std::string> brush = std::nullopt);
  QVGUI& InvertRect(double row, double column, std::optional<double> toRow = std::nullopt,
                    std::optional<double> toColumn = std::nullopt);
  QVGUI& Ellipse(double row, double column, std::optional<double> toRow = std::nullopt,
                 std::optional<double> toColumn = std::nullopt, std::optional<std::string> pen = std::nullopt,
                 std::optional<std::string> brush = std::nullopt);
  QVGUI& Arc(double row, double column, double toRow, double toColumn, double startRow, double startColumn,
             double endRow, double endColumn, std::optional<std::string> pen = std::nullopt);
  QVGUI& ArcTo(double row, double column, double toRow, double toColumn, double startRow, double startColumn,
               double endRow, double endColumn, std::optional<std::string> pen = std::nullopt);
  QVGUI& Chord(double row, double column, double toRow, double toColumn, double startRow, double startColumn,
               double endRow, double endColumn, std::optional<std::string> pen = std::nullopt,
               std::optional<std::string> brush = std::nullopt);
  QVGUI& Pie(double row, double column, double toRow, double toColumn, double startRow, double startColumn,
             double endRow, double endColumn, std::optional<std::string> pen = std::nullopt,
             std::optional<std::string> brush = std::nullopt);
  QVGUI& Polygon(const PointList& points, std::optional<std::string> pen = std::nullopt,
                 std::optional<std::string> brush = std::nullopt, std::optional<long> fillMode = std::nullopt);
  QVGUI& PolyBezier(const PointList& points, std::optional<std::string> pen = std::nullopt);
  QVGUI& PolyBezierTo(const PointList& points, std::optional<std::string> pen = std::nullopt);
  QVGUI& Line(double row, double column, std::optional<double> toRow = std::nullopt,
              std::optional<double> toColumn = std::nullopt, std::optional<std::string> pen = std::nullopt);
  QVGUI& LineTo(double row, double column, std::optional<std::string> pen = std::nullopt);

  // --- regions and clipping ---
  QVGUI& DefineRectRgn(std::string_view name, double row, double column, std::optional<double> toRow = std::nullopt,
                       std::optional<double> toColumn = std::nullopt);
  QVGUI& DefinePolygonRgn(std::string_view name, const PointList& points, std::optional<long> fillMode = std::nullopt);
  QVGUI& DefineEllipticRgn(std::string_view name, double row, double column, std::optional<double> toRow = std::nullopt,
                           std::optional<double> toColumn = std::nullopt);
  QVGUI& DefineRoundRectRgn(std::string_view name, double row, double column, std::optional<double> toRow,
                            std::optional<double> toColumn, double ellipseHeight, double ellipseWidth);
  // mode: 1 intersection, 2 union, 3 exclusive or, 4 difference, 5 copy of region 1.
  QVGUI& CombineRgn(std::string_view name, std::string_view region1, std::string_view region2, long mode);
  QVGUI& SelectClipRgn(std::string_view name);
  QVGUI& DeleteClipRgn();
  QVGUI& SetViewPortOrg(std::optional<double> row = std::nullopt, std::optional<double> column = std::nullopt);
  QVGUI& GetViewPortOrg();

  // --- pictures (BMP, JPEG, GIF, PNG files) ---
  // Absent height/width: MAXROW/MAXCOL; a width or height of 0 keeps the picture's aspect ratio. The
  // picture is tiled in steps of height x width over the extent (absent or 0: one tile).
  QVGUI& Picture(double row, double column, std::optional<double> height, std::optional<double> width,
                 std::string_view picture, std::optional<double> extentRows = std::nullopt,
                 std::optional<double> extentColumns = std::nullopt);

  // --- recording, preview and report ---
  QVGUI& SaveMetaFiles(const Value& first = {}, const Value& second = {});  // does nothing
  void Preview();                                                           // does nothing
  QVGUI& PrevPrint(const Value& argument = {});                             // does nothing
  QVGUI& PrevShow();                                                        // does nothing
  QVGUI& PrevThumb(const Value& argument = {});                             // does nothing
  QVGUI& PrevClose(const Value& argument = {});                             // does nothing
  void PrintOption();                                                       // does nothing
  // Appends a report of up to six values and the page measurements to "qvprinter.rep" in the current
  // folder.
  QVGUI& ReportData(const ValueList& values = {});

  // The printer state behind the object (its printing primitives).
  PrintState& state() { return *state_; }

 private:
  void trace(const std::string& line) const;

  std::unique_ptr<PrintState> state_;
};

// red + green * 256 + blue * 65536, unmasked.
long long RGB(long long red, long long green, long long blue);

// Splits a text: at a separator text (default ","; always one more part than separators), into pieces
// of n characters (a number), or into records of fields of the given widths (a list of numbers). A
// shorter rest is dropped; any other separator, a width 0 or widths summing to 0 give an empty list.
ValueList STR2ARR(std::string_view text, const Value& separator = {});

// A value as text: a text as it is, a number in the default form, a date dd.mm.yy, a logical ".T." or
// ".F.", anything else "".
std::string SAYCONVERT(const Value& value);

// Creates or empties the file and writes the text; the bytes written, 0 when it cannot be created.
long STR2FILE(std::string_view text, std::string_view file);

// An empty list.
ValueList LANGINIT();

}  // namespace output::gdi
