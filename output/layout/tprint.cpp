// TPRINT: construction, the steps both targets share and the PDF path.
#include "output/layout/tprint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/ascii.h"
#include "common/windows_folder.h"
#include "output/gdi/qvgui.h"
#include "output/layout/paper.h"
#include "platform/path/path.h"

namespace output::layout {
namespace {

// A whole number right-aligned in ten characters.
std::string width10(double value) {
  char buf[32];
  // The value is rounded to a whole number first, so 296 becomes seven blanks then "296". Image
  // joins four of these straight after the file name in its trace line.
  std::snprintf(buf, sizeof buf, "%10lld", std::llround(value));
  return buf;
}

std::string rightTrimmed(std::string_view text) { return std::string(base::trimBlanksRight(text)); }

// A column from the settings far beyond any page is put at this one: its text is off the page all
// the same, without a line of millions of blanks.
constexpr int kFarthestColumn = 1000;

// The text less its first n characters.
std::string leftOut(const std::string& text, int n) {
  // When n reaches or passes the length, the result is empty; "ABCDrei" with n = 3 gives "Drei".
  // Callers pass only positive n, the negated negative column.
  return n < static_cast<int>(text.size()) ? text.substr(static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

// SetFont switches to the line-drawing face only if this file exists.
TPRINT::TPRINT(TPDFINFO target) : oTyp(std::move(target)), cFontFile(common::GETWINDIR() + "\\fonts\\linedraw.ttf") {}
TPRINT::TPRINT(TGDIINFO target) : oTyp(std::move(target)), cFontFile(common::GETWINDIR() + "\\fonts\\linedraw.ttf") {}
TPRINT::~TPRINT() = default;

// The writer's and the printer's trace callbacks captured the old object's this, so takeSettings
// has to rebind them, or trace lines would reach the moved-from object.
TPRINT::TPRINT(TPRINT&& other) noexcept : oTyp(std::move(other.oTyp)) { takeSettings(other); }

TPRINT& TPRINT::operator=(TPRINT&& other) noexcept {
  if (this != &other) {
    oTyp = std::move(other.oTyp);
    takeSettings(other);
  }
  return *this;
}

void TPRINT::takeSettings(TPRINT& other) noexcept {
  lBuch = other.lBuch;
  nPaper = other.nPaper;
  cFont = std::move(other.cFont);
  cFontFile = std::move(other.cFontFile);
  nSize = other.nSize;
  nOldSize = other.nOldSize;
  nAktSize = other.nAktSize;
  nPage = other.nPage;
  lColor = other.lColor;
  nXmax = other.nXmax;
  nYmax = other.nYmax;
  nXkor = other.nXkor;
  nMtyp = other.nMtyp;
  nCode39 = other.nCode39;
  aPaper = std::move(other.aPaper);
  traceSink = std::move(other.traceSink);
  printer_ = std::move(other.printer_);
  spooledJob_ = std::move(other.spooledJob_);
  // Runs last, once printer_ and the PDF document already belong to this object.
  bindTraces();
}

// The writer's and the printing class's trace lines reach this object's sink, also after a move.
void TPRINT::bindTraces() {
  auto sink = [this](const std::string& line) { trace(line); };
  if (TPDFINFO* info = pdfInfo(); info != nullptr && info->oPdf) info->oPdf->traceSink = sink;
  if (printer_) printer_->traceSink = sink;
}

void TPRINT::trace(const std::string& line) const {
  // Without a sink, lines are dropped; the writer's and the printer's lines come through here
  // without checking lBuch.
  if (traceSink) traceSink(line);
}

void TPRINT::Buch(std::string_view text) {
  if (lBuch) trace(std::string(text));
}

bool TPRINT::Open() {
  // The variant holds one of the two targets, so gdiInfo is never null when pdfInfo is.
  if (TPDFINFO* info = pdfInfo()) return openPdf(*info);
  return openPrinter(*gdiInfo());
}

bool TPRINT::openPdf(TPDFINFO& info) {
  Buch("Create PDF File " + info.cPdfFile);
  info.oPdf =
      std::make_unique<output::pdf::QVPDF>(info.cPdfFile, 200, [this](const std::string& line) { trace(line); });
  info.oPdf->Producer = info.cProducer;
  info.oPdf->Title = info.cTitle;
  info.oPdf->Author = info.cAuthor;
  info.oPdf->Creator = info.cCreator;
  info.oPdf->Subject = info.cSubject;
  info.oPdf->Keywords = info.cKeywords;
  info.oPdf->durability = info.durability;
  // Must follow the creation of oPdf above: SetFont returns early while there is no document.
  SetPaper();
  SetRowCol();
  SetFont();
  return true;
}

void TPRINT::SetPaper() {
  Buch("Set Paper " + std::to_string(nPaper));
  const PaperCode& paper = paperCode(nPaper);
  // This applies on the PDF path too, although the PDF page stays A4 portrait and nXmax and nYmax
  // keep their values.
  if (paper.small) nSize = 7;
  if (!printer_) return;  // PDF pages are always A4 portrait
  printer_->SetDevMode(output::gdi::kDmPaperSize, paper.paperSize);
  printer_->SetDevMode(output::gdi::kDmOrientation, paper.orientation);
  if (paper.quality != 0) printer_->SetDevMode(output::gdi::kDmPrintQuality, paper.quality);
  // The media type is set only when the paper code allows it and nMtyp is not 0.
  if (paper.mediaType && nMtyp != 0) {
    Buch("Set Mediatype " + std::to_string(nMtyp));
    printer_->SetDevMode(output::gdi::kDmMediaType, nMtyp);
  }
  nXmax = paper.xmax;
  nYmax = paper.ymax;
}

void TPRINT::SetRowCol() {
  Buch("Set Row & Col " + std::to_string(nPaper));
  restoreGrid();
}

// Image, Layout and Code39 switch the printer to SetUnits(1); this brings back the paper code's
// row and column grid for later SayAt calls.
void TPRINT::restoreGrid() {
  if (!printer_) return;
  const PaperCode& paper = paperCode(nPaper);
  printer_->SetUnits(4, paper.rows, paper.columns);
}

void TPRINT::SetFont() {
  // Once the file is found, cFont stays "ms linedraw" for the rest of the document. On the PDF
  // path the font file is embedded, yet the face handed to the writer remains Courier.
  const bool lineDraw = platform::path::exists(cFontFile);
  if (lineDraw) {
    Buch("TTF File " + cFontFile);
    cFont = "ms linedraw";
  }
  Buch("Font " + cFont + " Size " + std::to_string(nSize));
  if (TPDFINFO* info = pdfInfo()) {
    if (!info->oPdf) return;
    if (cFont == "ms linedraw" && lineDraw) {
      info->oPdf->FontFile = platform::path::resolve(cFontFile);
      info->oPdf->ZipLevel = 7;
    }
    info->oPdf->SetFont("Courier", 0, nSize);
    return;
  }
  if (!printer_) return;
  // f0 carries normal text, f1 the 7-point text, and Layout reshapes f3.
  printer_->DefineFont("f0", cFont, nSize);
  printer_->DefineFont("f1", cFont, 7);
  printer_->DefineFont("f3", cFont, nSize);
}

void TPRINT::NewPage() {
  ++nPage;
  // On the PDF path SayAt has set nOldSize to 7 after a long line, so later pages stay small. On
  // the printer, nOldSize stays 12, but nAktSize keeps SayAt on f1.
  if (nSize != nOldSize) {
    nSize = nOldSize;
    SetFont();
  }
  if (TPDFINFO* info = pdfInfo()) {
    if (info->oPdf) {
      // The first page after Open has nothing to close, which is why lPage is tracked.
      if (info->lPage) info->oPdf->ClosePage();
      info->oPdf->NewPage("A4", "P", 6, "Courier");
      info->lPage = true;
    }
  } else if (printer_) {
    TGDIINFO& info = *gdiInfo();
    if (info.lPage) printer_->Endpage();
    printer_->Startpage();
    info.lPage = true;
  }
  Buch("NewPage " + std::to_string(nPage));
}

void TPRINT::SayAt(std::string_view text, int row, int column) {
  // Both ends are trimmed: 80 letters with two blanks on each side stay at 12 points, while 81
  // letters switch. SetFont runs only at the first switch.
  if (base::trimBlanks(text).size() > 80) {
    nSize = 7;
    if (nAktSize != 7) {
      Buch("FONT SIZE 7");
      nAktSize = 7;
      if (pdfInfo()) nOldSize = 7;
      SetFont();
    }
  }
  const std::string trimmed = rightTrimmed(text);
  if (TPDFINFO* info = pdfInfo()) {
    if (!info->oPdf) return;
    // A column above 1 becomes that many leading blanks at grid column 1, so column 5 indents five
    // characters; columns 0 and 1 add none.
    const std::string line =
        column > 1   ? std::string(static_cast<std::size_t>(std::min(column, kFarthestColumn)), ' ') + trimmed
        : column < 0 ? leftOut(trimmed, -column)
                     : trimmed;
    info->oPdf->AtSay(line, row, 1);
    return;
  }
  if (!printer_) return;
  // drawBars also reads ROWKOR, so it carries nXkor into the bar positions.
  printer_->ROWKOR = nXkor;
  // Left-out characters are left out at the grid's first column: a negative column would put what
  // remains beyond the printable area too.
  const int at = column < 0 ? 0 : column;
  if (nAktSize == 7) {
    printer_->Say(row, at, trimmed, "f1");
  } else {
    printer_->Say(row, at, column < 0 ? leftOut(trimmed, -column) : trimmed, "f0");
  }
}

void TPRINT::SayDms(std::string_view text, int row, int column) {
  if (!printer_) return;
  printer_->Say(row, column, base::trimBlanks(text), "f1", output::gdi::Colour(255, 255, 255));
}

void TPRINT::Bold() {
  if (TPDFINFO* info = pdfInfo(); info != nullptr && info->oPdf) info->oPdf->Bold();
}

void TPRINT::Image(std::string_view file, double a, double b, double c, double d) {
  Buch("Image " + std::string(file) + width10(a) + width10(b) + width10(c) + width10(d));
  const std::string picture = platform::path::resolve(file);
  if (TPDFINFO* info = pdfInfo()) {
    if (info->lPic && info->oPdf) info->oPdf->Image(picture, a, b, "M", c, d);
    return;
  }
  if (!gdiInfo()->lPic || !printer_) return;
  printer_->SetUnits(1);
  printer_->Picture(a, b, c, d, picture);
  restoreGrid();
}

void TPRINT::Quit() {
  Buch("Close File");
  if (TPDFINFO* info = pdfInfo()) {
    if (info->oPdf) {
      info->oPdf->Close();
      info->oPdf.reset();
    }
    return;
  }
  if (!printer_) return;
  TGDIINFO& info = *gdiInfo();
  if (info.lPage) printer_->Endpage();
  // The printing class traces a job the spooler did not take. It is ended either way: its Error also
  // holds the last drawing's result, so it cannot tell whether the printer failed.
  printer_->Enddoc();
  // Copied before End and reset, because the printing class is gone afterwards.
  spooledJob_ = printer_->spooledJob();
  printer_->End();
  printer_.reset();
}

}  // namespace output::layout
