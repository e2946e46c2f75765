// TPRINT: one page interface for fixed-pitch text documents, rendered either into a PDF file through
// the PDF writer (a TPDFINFO target) or onto a printer through the printing class (a TGDIINFO target).
// Callers write lines by row and column, add form pictures and, on the printer path, page layouts,
// invisible archive index text and Code 39 bar codes. Text is code page 850 throughout.
//
// Drawing calls that a target does not support do nothing (SayDms, Layout and Code39 on the PDF path,
// Bold on the printer path). Only Open reports failure. The layer's own steps go to the trace sink
// when lBuch is on; the PDF writer's and the printing class's trace lines always go there.
//
// Each TPRINT has its own printer object: a document on one printer never reaches into another's.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "output/layout/target_info.h"
#include "platform/print/print_queue.h"

namespace output::gdi {
class QVGUI;
}

namespace output::layout {

class TPRINT {
 public:
  // New(information object)
  explicit TPRINT(TPDFINFO target);
  explicit TPRINT(TGDIINFO target);
  ~TPRINT();
  TPRINT(TPRINT&&) noexcept;
  TPRINT& operator=(TPRINT&&) noexcept;

  std::variant<TPDFINFO, TGDIINFO> oTyp;  // the target
  bool lBuch = false;                     // trace the layer's steps
  int nPaper = 1;                         // paper code 1-6
  std::string cFont = "courier new";      // face of the printer fonts
  std::string cFontFile;                  // <Windows folder>\fonts\linedraw.ttf
  int nSize = 12;                         // current text size in points
  int nOldSize = 12;                      // size restored at each new page
  int nAktSize = 12;                      // size of printer text (7: the small font)
  int nPage = 0;                          // pages started
  bool lColor = true;
  double nXmax = 296;               // page extent down the page in mm
  double nYmax = 209;               // page extent across the page in mm
  double nXkor = 0;                 // row correction (pixels) added to every printer text row
  long nMtyp = 0;                   // printer media type; 0 leaves it
  int nCode39 = 0;                  // bar-code size in points; 0: no bar codes
  std::vector<std::string> aPaper;  // declared; nothing uses it

  // The trace log (DEBBUCH of the program). Unset: no trace lines.
  std::function<void(const std::string&)> traceSink;

  TPDFINFO* pdfInfo() { return std::get_if<TPDFINFO>(&oTyp); }
  TGDIINFO* gdiInfo() { return std::get_if<TGDIINFO>(&oTyp); }

  // PDF: creates the document (true). Printer: finds the printer, opens it and starts the print job;
  // false when nothing was opened (the job is not printed on this printer).
  bool Open();
  // One text line at a row and column of the grid; a negative column leaves out that many characters.
  void SayAt(std::string_view text, int row, int column);
  // Printer: the trimmed text in white (invisible archive index text).
  void SayDms(std::string_view text, int row, int column);
  // PDF: bold text from here on.
  void Bold();
  // When lPic: the picture with its top edge a, left edge b, height c and width d, in millimetres.
  void Image(std::string_view file, double a, double b, double c, double d);
  // Printer, when lPic: draws a page layout file.
  void Layout(std::string_view file);
  void NewPage();
  void SetFont();
  void SetPaper();
  void SetRowCol();
  // Ends the page and the document: the PDF file is complete, the print job handed to the spooler.
  void Quit();
  void Buch(std::string_view text);
  // Printer, when nCode39 is above 0: the text as a Code 39 bar code at row and column (mm); with info
  // above 0 also as a readable line below it.
  void Code39(std::string_view text, double row, double column, int info);

  // The printing class behind the printer path (nothing before Open or after Quit).
  output::gdi::QVGUI* printer() { return printer_.get(); }
  // Printer path, after Quit: the spooler job the document became and the queue that took it (id 0:
  // none), for following it there.
  const platform::print::JobResult& spooledJob() const { return spooledJob_; }

 private:
  bool openPdf(TPDFINFO& info);
  bool openPrinter(TGDIINFO& info);
  void takeSettings(TPRINT& other) noexcept;
  void bindTraces();
  void restoreGrid();
  void trace(const std::string& line) const;
  void drawBars(std::string_view text, double row, double column);

  std::unique_ptr<output::gdi::QVGUI> printer_;
  platform::print::JobResult spooledJob_;
};

}  // namespace output::layout
