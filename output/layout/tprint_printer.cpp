// TPRINT on the printer path: finding and opening the printer, page layouts and Code 39 bar codes.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/codepage.h"
#include "output/gdi/qvgui.h"
#include "output/layout/code39.h"
#include "output/layout/paper.h"
#include "output/layout/rpt_file.h"
#include "output/layout/tprint.h"
#include "platform/file/file.h"
#include "platform/path/path.h"

namespace output::layout {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Code 39 in a bar-code font of n points: bars 3/4 of the em high standing on the baseline, a narrow
// module of 1/30 em (0.24 mm at 20 points).
constexpr double kBarHeightPerEm = 0.75;
constexpr double kModulesPerEm = 30;
constexpr double kMmPerPoint = 25.4 / 72;

// The installed printers as the printing class lists them: each queue name, and its description
// where that differs.
std::vector<std::string> installedNames(const output::gdi::QVGUI& printer) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < printer.Printers.size(); ++i) {
    names.push_back(printer.Printers[i]);
    const std::string& description = i < printer.Ports.size() ? printer.Ports[i] : printer.Printers[i];
    if (!description.empty() && description != printer.Printers[i]) names.push_back(description);
  }
  return names;
}

// The installed name the wanted printer matches: equal after trimming, or for a redirected printer
// of a remote session (its name holds "Sitzung" or "umgeleitet") one that begins with it; empty when
// none does.
std::string matchPrinter(const std::vector<std::string>& installed, const std::string& wanted, bool& redirectedMatch) {
  const bool redirected = contains(wanted, "Sitzung") || contains(wanted, "umgeleitet");
  for (const std::string& entry : installed) {
    if (base::trimBlanks(entry) == wanted) {
      redirectedMatch = false;
      return entry;
    }
    if (redirected && entry.starts_with(wanted)) {
      redirectedMatch = true;
      return entry;
    }
  }
  return {};
}

}  // namespace

bool TPRINT::openPrinter(TGDIINFO& info) {
  // One answer of the spooler serves both the printing class and the names the settings may use:
  // the queue name, and its description (which holds the blanks that the printer names of Windows
  // have). Kept queues keep that answer too: it is read anew for the default printer, and when the
  // printer looked for is not in it or no longer opens.
  const std::string wanted = base::trimBlanks(info.cPrinter);
  if (info.queues && wanted.empty()) info.queues->forgetPrinters();
  // The check below and the device context ask the spooler about the queue once between them.
  std::optional<platform::print::QueueCache::Opening> opening;
  if (info.queues) opening.emplace(*info.queues);
  const auto listed = [&info] {
    auto made = std::make_unique<output::gdi::QVGUI>();
    made->keepQueues(info.queues);
    made->New();
    return made;
  };
  const bool keptList = info.queues && info.queues->keepsPrinters();
  std::unique_ptr<output::gdi::QVGUI> printer = listed();
  bool redirectedMatch = false;
  std::string match = matchPrinter(installedNames(*printer), wanted, redirectedMatch);
  if (keptList && !wanted.empty() && (match.empty() || !info.queues->open(base::cp850ToUtf8(match)))) {
    info.queues->forgetPrinters();
    printer = listed();
    match = matchPrinter(installedNames(*printer), wanted, redirectedMatch);
  }
  info.aPrinter = installedNames(*printer);
  if (!wanted.empty()) {
    if (!match.empty()) {
      info.cPrinter = match;
      if (redirectedMatch) Buch("Printer Sitzung " + info.cPrinter);
    } else {
      Buch("Error Printer " + info.cPrinter);
      info.cPrinter.clear();
    }
  }
  // No printer, or none that is installed: never the default printer instead.
  if (info.cPrinter.empty()) {
    info.cPrinter = printer->PrinterDefault;
    Buch("Default Printer " + info.cPrinter);
    return false;
  }

  Buch("Printer |" + info.cPrinter + "|");
  printer_ = std::move(printer);
  bindTraces();
  if (printer_->Error > 0) {
    Buch("ERROR INIT PRINTSYS");
    printer_->End();
    printer_.reset();
    return false;
  }
  Buch("Printer Init");
  printer_->SelectPrinter(info.cPrinter, false);
  if (printer_->Error > 0) {
    Buch("ERROR INIT PRINTER |" + info.cPrinter + "|");
    printer_->End();
    printer_.reset();
    return false;
  }
  Buch("Printer Open");
  SetPaper();
  SetRowCol();
  SetFont();
  printer_->SetDevMode(output::gdi::kDmColor, lColor ? 2 : 1);
  Buch("Printinfo " + info.cTitle);
  if (info.nBin > 0) {
    Buch("Bin " + std::to_string(info.nBin));
    printer_->SetDevMode(output::gdi::kDmDefaultSource, info.nBin);
  }
  // A refused device-mode value above must not count as a refused document.
  printer_->Error = 0;
  printer_->Startdoc(info.cTitle);
  if (printer_->Error > 0) {
    Buch("ERROR START DOC |" + info.cTitle + "|");
    printer_->End();
    printer_.reset();
    return false;
  }
  Buch("Printer Start Doc |" + info.cTitle + "|");
  return true;
}

void TPRINT::Layout(std::string_view file) {
  Buch("Layout " + std::string(file));
  TGDIINFO* info = gdiInfo();
  if (info == nullptr || !info->lPic || !printer_) return;
  const std::optional<std::string> resolved = platform::path::resolveExisting(file);
  if (!resolved) return;
  const std::optional<std::string> content = platform::file::readAll(*resolved);
  if (!content) return;
  const std::string folder = platform::path::folderOf(*resolved);

  std::string_view rest = *content;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    printer_->SetUnits(1);
    const RptRecord record = parseRptLine(line);
    if (const RptText* text = std::get_if<RptText>(&record)) {
      printer_->ModifyFont("f3", text->face, text->points, std::nullopt, std::nullopt, false, false, false, false,
                           text->underline, !text->underline);
      printer_->Say(text->y / kRptUnitsPerMm, text->x / kRptUnitsPerMm, base::cp1252ToCp850(text->text), "f3");
    } else if (const RptBitmap* bitmap = std::get_if<RptBitmap>(&record)) {
      // A bare name is a picture beside the layout file.
      const bool bare = bitmap->file.find('\\') == std::string::npos && bitmap->file.find('/') == std::string::npos;
      Image(bare ? platform::path::join(folder, bitmap->file) : bitmap->file, bitmap->y1 / kRptUnitsPerMm,
            bitmap->x1 / kRptUnitsPerMm, bitmap->y2 / kRptUnitsPerMm, bitmap->x2 / kRptUnitsPerMm);
    }
  }
  restoreGrid();
}

void TPRINT::Code39(std::string_view text, double row, double column, int info) {
  if (!printer_ || nCode39 <= 0) return;
  printer_->SetUnits(1);
  const std::string code = base::trimBlanks(text);
  drawBars(code, row, column);
  if (info > 0) {
    Buch("DRUCK BARCODE INFO");
    const bool twenty = nCode39 == 20;
    printer_->Say(row + (twenty ? 2 : 3), column + (twenty ? 9 : 15), code, "f1");
  } else {
    Buch("DRUCK BARCODE");
  }
  restoreGrid();
}

// The bars stand where the glyphs of a bar-code font would: on the baseline of a text line whose cell
// begins at row, so that the readable line below keeps its distance.
void TPRINT::drawBars(std::string_view text, double row, double column) {
  const double resolution = static_cast<double>(printer_->DEVCAPS[4]);
  if (resolution <= 0) return;
  const double em = nCode39 * kMmPerPoint;
  const double module = em / kModulesPerEm;
  double baseline = row + static_cast<double>(printer_->DEVCAPS[15]) * 25.4 / resolution;
  if (printer_->ROWKOR > 0) baseline += printer_->ROWKOR * 25.4 / resolution;
  const double top = baseline - em * kBarHeightPerEm;
  printer_->DefineBrush("CODE39", 0, output::gdi::Colour(0));
  for (const Code39Bar& bar : code39Bars(text)) {
    printer_->FillRect(top, column + bar.start * module, baseline, column + (bar.start + bar.width) * module, "CODE39");
  }
}

}  // namespace output::layout
