// QVGUI: printer selection, device modes, documents, pages and units.
#include "output/gdi/qvgui.h"

#include <cmath>

#include "base/codepage.h"
#include "common/windows_folder.h"
#include "output/gdi/primitives.h"
#include "platform/print/printers.h"

namespace output::gdi {
namespace {

// An entry split into fields at ","; the numbers come last, so a name may hold commas itself.
std::vector<std::string> fieldsOf(const std::string& entry, std::size_t numbers) {
  // Numbers are taken from the right, so a name with commas stays whole. For example, "A4,
  // big,9,2100,2970" with 3 numbers gives "A4, big", "9", "2100" and "2970". With too few commas
  // the loop stops early, and the resize pads the result with empty texts, so the result always
  // has numbers + 1 fields.
  std::vector<std::string> fields;
  std::string rest = entry;
  for (std::size_t i = 0; i < numbers; ++i) {
    const std::size_t comma = rest.rfind(',');
    if (comma == std::string::npos) break;
    fields.insert(fields.begin(), rest.substr(comma + 1));
    rest.erase(comma);
  }
  fields.insert(fields.begin(), rest);
  fields.resize(numbers + 1);
  return fields;
}

// Entries are split at ",,". For example, "A4,9,2100,2970,,A3,8,2970,4200" gives two entries. An
// empty text gives no entries instead of one empty entry.
std::vector<std::string> entriesOf(const std::string& text) {
  std::vector<std::string> entries;
  if (text.empty()) return entries;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(",,", start);
    entries.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 2;
  }
  return entries;
}

}  // namespace

QVGUI::QVGUI() : state_(std::make_unique<PrintState>(common::GETWINDIR() + "/Fonts")) {
  // The lambda reads this object's traceSink at each call, so a sink set after construction still
  // receives the primitives' trace lines.
  state_->traceSink = [this](const std::string& line) { trace(line); };
}

QVGUI::~QVGUI() = default;

void QVGUI::trace(const std::string& line) const {
  if (traceSink) traceSink(line);
}

QVGUI& QVGUI::New() {
  // The spooler's list is read as a list: descriptions may hold commas, which the joined text of
  // PW_GETPRINTERS could not keep apart.
  const std::vector<platform::print::PrinterEntry> printers = state_->printers();
  // With no printer, Error becomes 1 and Printers, Ports and PrinterDefault are left as they were.
  if (printers.empty()) {
    Error = 1;
    return *this;
  }
  for (const platform::print::PrinterEntry& printer : printers) {
    Printers.push_back(base::utf8ToCp850(printer.name));
    // Ports[i] holds the description of Printers[i].
    Ports.push_back(base::utf8ToCp850(printer.description));
    // The default printer from the same answer: asking the spooler again gives nothing new.
    if (printer.isDefault) PrinterDefault = base::utf8ToCp850(printer.name).substr(0, 127);
  }
  return *this;
}

void QVGUI::SelectPrinter(std::optional<std::string> name, bool preview) {
  if (!name) {
    hDCRef = state_->PW_GETDC(PrinterDefault);
    hDC = hDCRef;
    PrinterName = PrinterDefault;
  } else if (name->empty()) {
    // The list starts as {0, 0, 1, 1}. The dialog is always cancelled and leaves the list
    // untouched, so the page fields become 0, 0, 1, 1, hDCRef becomes 0 and the check below sets
    // Error to 1.
    std::array<long, 4> list{0, 0, 1, 1};
    hDCRef = state_->PW_PRINTDIALOG(list);
    nFromPage = list[0];
    nToPage = list[1];
    nCopies = list[2];
    nWhatToPrint = list[3];
    hDC = hDCRef;
    PrinterName = state_->PW_PRINTERNAME();
  } else {
    hDCRef = state_->PW_GETDC(*name);
    hDC = hDCRef;
    PrinterName = *name;
  }
  // The preview flag only switches recording on; a later selection without it does not switch
  // recording off.
  if (preview) PREVIEWMODE = true;
  // On failure the stores, DEVCAPS and MAXROW/MAXCOL keep their earlier values.
  if (hDC == 0) {
    Error = 1;
    PrinterName.clear();
  } else {
    trace("Printer Select 1");
    std::string papers, bins;
    state_->PW_DEVICECAPABILITIES(papers, bins);
    PaperNames.clear();
    for (const std::string& entry : entriesOf(papers)) {
      const std::vector<std::string> f = fieldsOf(entry, 3);
      PaperNames.push_back({f[0], f[1], f[2], f[3]});
    }
    BINNAMES.clear();
    for (const std::string& entry : entriesOf(bins)) {
      const std::vector<std::string> f = fieldsOf(entry, 1);
      BINNAMES.push_back({f[0], f[1]});
    }
    // Kinds 1, 2 and 3 are font, brush and pen. Each store is rebuilt with only "*" and "DEFAULT",
    // both holding the printer's current object. Objects defined before are dropped from the
    // stores.
    const Handle font = state_->PW_GETCURRENTOBJECT(1);
    const Handle brush = state_->PW_GETCURRENTOBJECT(2);
    const Handle pen = state_->PW_GETCURRENTOBJECT(3);
    FONTS = FontStore{{font, font}, {"*", "DEFAULT"}, font, {FontDefinition{}, FontDefinition{}}};
    BRUSHES = ObjectStore{{brush, brush}, {"*", "DEFAULT"}};
    PENS = ObjectStore{{pen, pen}, {"*", "DEFAULT"}};
    REGIONS = ObjectStore{{0, 0}, {"*", "DEFAULT"}};
    trace("Printer Select 2");
    // Measures the page with the reference font, then re-applies the current unit system so that
    // MAXROW/MAXCOL match the new page.
    state_->PW_GETDEVICECAPS(DEVCAPS, FONTS.reference);
    trace("Printer Select 3");
    SetUnits(UNITS);
  }
  trace("Printer Select 4");
}

QVGUI& QVGUI::SetDevMode(long what, long value) {
  // hDCRef takes the handle PW_SETDEVMODE returns. The measurements are read again because paper
  // or orientation can change the page.
  hDCRef = state_->PW_SETDEVMODE(what, value);
  state_->PW_GETDEVICECAPS(DEVCAPS, FONTS.reference);
  SetUnits(UNITS);
  return *this;
}

QVGUI& QVGUI::SetUserMode(long what, long width, long height) {
  hDCRef = state_->PW_SETUSERMODE(what, width, height);
  state_->PW_GETDEVICECAPS(DEVCAPS, FONTS.reference);
  SetUnits(UNITS);
  return *this;
}

QVGUI& QVGUI::Startdoc(std::optional<std::string> docName) {
  PRINTING = true;
  if (docName) DOCNAME = *docName;
  // In recording mode no document is opened. PRINTING is set even when PW_STARTDOC fails.
  if (!PREVIEWMODE && !state_->PW_STARTDOC(DOCNAME)) Error = 1;
  return *this;
}

QVGUI& QVGUI::SetPage(std::optional<long> orientation, std::optional<long> paperSize,
                      std::optional<std::string> fontName) {
  // The font is looked up before the device mode changes. A name that is not found gives 0, which
  // keeps the reference font. The paper size is set before the orientation.
  const ObjectEntry found = fontName ? GetObjByName(*fontName, 'F') : ObjectEntry{0LL};
  if (paperSize) SetDevMode(kDmPaperSize, *paperSize);
  if (orientation) SetDevMode(kDmOrientation, *orientation);
  if (const auto* handle = std::get_if<long long>(&found); handle != nullptr && *handle != 0) {
    FONTS.reference = *handle;
  }
  state_->PW_GETDEVICECAPS(DEVCAPS, FONTS.reference);
  SetUnits(UNITS);
  return *this;
}

QVGUI& QVGUI::Startpage() {
  if (PREVIEWMODE) {
    // When recording, hDC becomes the handle of the page's new metafile.
    hDC = state_->PW_CREATEMFILE();
  } else {
    state_->PW_STARTPAGE();
  }
  // A new page starts with the platform's defaults: the object's drawing state is put back.
  if (!PRINTINGEMF) {
    // With no regions, region 0 is selected, which leaves the page without a clip.
    state_->PW_SELECTCLIPRGN(REGIONS.handles.empty() ? 0 : REGIONS.handles[0]);
    state_->PW_SETVIEWPORTORG({static_cast<long>(VIEWPORTORG[0]), static_cast<long>(VIEWPORTORG[1])});
    state_->PW_SETTEXTCOLOR(TextColor);
    state_->PW_SETBKCOLOR(BkColor);
    state_->PW_SETBKMODE(BkMode);
    if (!BRUSHES.handles.empty()) state_->PW_SELECTBRUSH(BRUSHES.handles[0]);
    if (!PENS.handles.empty()) state_->PW_SELECTPEN(PENS.handles[0]);
    if (!FONTS.handles.empty()) state_->PW_SELECTFONT(FONTS.handles[0]);
  }
  return *this;
}

QVGUI& QVGUI::Endpage() {
  if (PREVIEWMODE) {
    RecordedPage page;
    page.metafile = state_->PW_CLOSEMFILE();
    // The record takes DEVCAPS 0 and 1 (millimetres), 2 and 3 (pixels), 14 (orientation) and 16
    // (paper code).
    page.heightMm = DEVCAPS[0];
    page.widthMm = DEVCAPS[1];
    page.heightPx = DEVCAPS[2];
    page.widthPx = DEVCAPS[3];
    page.orientation = DEVCAPS[14];
    page.paperSize = DEVCAPS[16];
    METAFILES.push_back(std::move(page));
  } else {
    state_->PW_ENDPAGE();
  }
  return *this;
}

QVGUI& QVGUI::Enddoc() {
  if (PREVIEWMODE) {
    Preview();
  } else if (!state_->PW_ENDDOC()) {
    // The spooler did not take the job: the caller must not count it as printed.
    Error = 1;
  }
  PRINTING = false;
  return *this;
}

void QVGUI::keepQueues(std::shared_ptr<platform::print::QueueCache> queues) { state_->queues = std::move(queues); }

const platform::print::JobResult& QVGUI::spooledJob() const { return state_->lastJob(); }

void QVGUI::End() {
  if (PREVIEWMODE) METAFILES.clear();
  if (hDCRef != 0) {
    // The printer is reset before its context is deleted.
    state_->EF_RESETPRINTER();
    state_->PW_DELETEDC(hDCRef);
  }
  state_->PW_DELETEOBJECTS(FONTS.handles);
  state_->PW_DELETEOBJECTS(BRUSHES.handles);
  state_->PW_DELETEOBJECTS(PENS.handles);
  state_->PW_DELETEOBJECTS(REGIONS.handles);
  std::vector<Handle> lists;
  // Image lists are released by handle, taken from their records.
  for (const ImageListRecord& record : IMAGELISTS.records) lists.push_back(record.handle);
  state_->PW_DELETEIMAGELISTS(lists);
  state_->PW_FINISH();
}

int QVGUI::SetUnits(std::optional<int> units, std::optional<double> rows, std::optional<double> columns) {
  const int previous = UNITS;
  // An absent unit system, or one outside 0 to 4, becomes 0, so SetUnits() falls back to system 0.
  const int u = units && *units >= 0 && *units <= 4 ? *units : 0;
  UNITS = u;
  switch (u) {
    case 0:
      MAXROW = DEVCAPS[12] - 1;
      MAXCOL = DEVCAPS[13] - 1;
      break;
    case 1:
      MAXROW = DEVCAPS[0] - 1;
      MAXCOL = DEVCAPS[1] - 1;
      break;
    case 2:
      // Inches: a printable height of 287 mm gives MAXROW = 287 / 25.4 - 1, about 10.3.
      MAXROW = DEVCAPS[0] / 25.4 - 1;
      MAXCOL = DEVCAPS[1] / 25.4 - 1;
      break;
    case 3:
      // Pixels: MAXROW is the full pixel height, with no 1 taken off.
      MAXROW = DEVCAPS[2];
      MAXCOL = DEVCAPS[3];
      break;
    default:
      // Unit system 4: an absent rows or columns argument keeps the previous MAXROW or MAXCOL.
      if (rows) MAXROW = *rows - 1;
      if (columns) MAXCOL = *columns - 1;
      break;
  }
  return previous;
}

Position QVGUI::Convert(const Position& position, bool size) const {
  const double row = position[0], column = position[1];
  // The offsets are subtracted only in unit systems 1 and 2; systems 0, 3 and 4 ignore them.
  const double offsetRow = size ? 0 : DEVCAPS[8];
  const double offsetColumn = size ? 0 : DEVCAPS[9];
  switch (UNITS) {
    // Millimetres. For example, with DEVCAPS[4] = 600 and DEVCAPS[8] = 100, row 10 gives 10 * 600
    // / 25.4 - 100, about 136.2.
    case 1: return {row * DEVCAPS[4] / 25.4 - offsetRow, column * DEVCAPS[5] / 25.4 - offsetColumn};
    case 2: return {row * DEVCAPS[4] - offsetRow, column * DEVCAPS[5] - offsetColumn};
    case 3: return {row, column};
    case 4:
      // The position is scaled so that MAXROW + 1 rows fill DEVCAPS[2] pixels. For example, with
      // MAXROW 59 and a height of 6600, row 30 gives 3300. A zero row count gives 0 instead of
      // dividing by zero.
      return {MAXROW + 1 != 0 ? row * DEVCAPS[2] / (MAXROW + 1) : 0,
              MAXCOL + 1 != 0 ? column * DEVCAPS[3] / (MAXCOL + 1) : 0};
    default: return {row * DEVCAPS[10], column * DEVCAPS[11]};
  }
}

}  // namespace output::gdi
