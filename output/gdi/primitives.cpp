/*
 * Keeps a table of numbered objects (fonts, pens, brushes, regions, image lists and drawing
 * contexts) and carries out a handle-based printing interface on it, drawing into a PDF document
 * that goes to a print queue. PW_GETDC opens a queue, reads its capabilities and default device
 * mode, and creates the printer context, which becomes both the reference and the drawing context.
 * PW_STARTDOC, PW_STARTPAGE, PW_ENDPAGE and PW_ENDDOC then build the document page by page and
 * submit it as one job. Drawing calls go to the current drawing context, which PW_CREATEMFILE and
 * PW_USEPRINTERDC can switch to a metafile recorder. Text arrives in code page 850 and is
 * converted to UTF-8, and every Pixels pair is row first, column second.
 */
#include "output/gdi/primitives.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "base/codepage.h"
#include "platform/path/path.h"
#include "platform/print/emf.h"
#include "platform/print/printers.h"

namespace output::gdi {

namespace pp = platform::print;

// What a context handle stands for in the object table: the device context that drawing calls work
// on, plus what kind of context it is.
struct PrintState::Context {
  pp::DeviceContext dc;
  // True only for the context PW_GETDC creates. PW_STARTDOC refuses any other context, so a
  // document cannot be started while a metafile context is the one being drawn on.
  bool printer = false;
  // Owns the recorder that dc.recorder points at. The recorder lives exactly as long as the table
  // entry, and PW_CLOSEMFILE takes the recording out of it before erasing that entry.
  std::unique_ptr<pp::EmfRecorder> recorder;  // metafile contexts only
};

namespace {

// Keeps the low 24 bits as 0xBBGGRR, the layout PW_SETRGB builds. A negative value also passes: -1
// becomes 0xFFFFFF. This is why the modify calls test for a negative colour before they call it.
uint32_t colourOf(long long colour) { return static_cast<uint32_t>(colour) & 0xFFFFFF; }

// A point list from its columns and rows (at most 1024 points).
std::vector<pp::Point> pointsOf(const std::vector<long>& columns, const std::vector<long>& rows) {
  // Columns and rows are paired index by index, so the shorter list decides the count. Five
  // columns and three rows give three points, and anything past 1024 is dropped.
  std::vector<pp::Point> points;
  const std::size_t n = std::min<std::size_t>({columns.size(), rows.size(), 1024});
  for (std::size_t i = 0; i < n; ++i) points.emplace_back(columns[i], rows[i]);
  return points;
}

std::string joinEntries(const std::vector<std::string>& entries) {
  // Entries are separated by a double comma because each entry already uses single commas inside
  // it: {"A,a","B,b"} gives "A,a,,B,b". An empty list gives "".
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += ",,";
    text += entries[i];
  }
  return text;
}

}  // namespace

// The fonts folder is where makeFont and PW_MODIFYFONT look up font files by face name and weight,
// and where metafile playback finds its fonts.
PrintState::PrintState(std::string fontsFolder) : fonts_(std::move(fontsFolder)) {}
PrintState::~PrintState() = default;

void PrintState::trace(const std::string& line) const {
  if (traceSink) traceSink(line);
}

// Handles come from a counter that only ever grows. PW_FINISH leaves the counter alone, so a
// handle is never reused, even after a reset, and a stale handle cannot name a newer object.
// Objects marked stock are skipped by PW_DELETEOBJECTS.
Handle PrintState::add(Object object, bool stock) {
  const Handle handle = next_++;
  objects_.emplace(handle, std::move(object));
  if (stock) stock_[handle] = true;
  return handle;
}

template <typename T>
std::shared_ptr<const T> PrintState::get(Handle handle) const {
  // An unknown handle and a handle of another kind both give null, so callers can pass a font
  // handle where a brush is expected and the object is simply not found.
  const auto found = objects_.find(handle);
  if (found == objects_.end()) return nullptr;
  if (const auto* value = std::get_if<std::shared_ptr<const T>>(&found->second)) return *value;
  return nullptr;
}

// The pointer goes into the shared Context held by the table. It stays valid only until that entry
// is erased by PW_DELETEDC, PW_CLOSEMFILE or PW_FINISH.
pp::DeviceContext* PrintState::context(Handle handle) {
  const auto found = objects_.find(handle);
  if (found == objects_.end()) return nullptr;
  if (const auto* value = std::get_if<std::shared_ptr<Context>>(&found->second)) return &(*value)->dc;
  return nullptr;
}

pp::DeviceContext* PrintState::drawing() { return context(drawing_); }

// ---------------------------------------------------------------------------------------------------
// Printers, device modes, documents and pages

std::vector<pp::PrinterEntry> PrintState::printers() { return queues ? queues->printers() : pp::printerList(); }

// Each printer becomes "name,description" in code page 850. With no printers at all the result is
// ",,", not an empty string.
std::string PrintState::PW_GETPRINTERS() {
  std::vector<std::string> entries;
  for (const pp::PrinterEntry& printer : printers()) {
    entries.push_back(base::utf8ToCp850(printer.name) + "," + base::utf8ToCp850(printer.description));
  }
  return entries.empty() ? ",," : joinEntries(entries);
}

// The name is cut to 127 bytes after conversion, the same limit PW_GETDC puts on the stored
// printer name.
std::string PrintState::PW_GETDEFAULTPRINTER() { return base::utf8ToCp850(pp::defaultPrinter()).substr(0, 127); }

void PrintState::createDefaults() {
  // The printer's own objects: a black one-pixel pen, a white brush and Courier New at 12 points,
  // the line printer's ten characters to the inch.
  font_ = add(std::shared_ptr<const pp::Font>(makeFont("COURIER NEW", 12, 0, 0, 0, 0, 0, 0)), true);
  // The flag true marks the pen and the brush as stock, so PW_DELETEOBJECTS never removes them
  // while a context still holds them.
  pen_ = add(std::make_shared<const pp::Pen>(pp::Pen{0, 0, 0}), true);
  brush_ = add(std::make_shared<const pp::Brush>(pp::Brush{0, 0xFFFFFF, 0}), true);
}

// Returns 0 when no queue matches or the queue cannot report its capabilities. In that case
// nothing about the current printer changes.
Handle PrintState::PW_GETDC(const std::string& printerName) {
  // A queue of that name, else the printer with that description (names with blanks are descriptions).
  const std::string wanted = base::cp850ToUtf8(printerName);
  std::shared_ptr<pp::PrintQueue> queue = queues ? queues->open(wanted) : pp::PrintQueue::find(wanted);
  if (!queue) return 0;
  std::optional<pp::QueueInfo> info = queue->capabilities();
  if (!info) return 0;
  printerName_ = base::utf8ToCp850(queue->name()).substr(0, 127);
  printQueue_ = std::move(queue);
  queue_ = std::move(info);
  working_ = pp::defaultDevMode(*queue_);
  // saved_ keeps the queue's defaults apart from working_, which PW_SETDEVMODE and PW_SETUSERMODE
  // change and PW_STARTPAGE turns into job options.
  saved_ = working_;
  auto context = std::make_shared<Context>();
  context->printer = true;
  // Every PW_GETDC adds a fresh set of stock font, pen and brush, and makes them the current
  // objects.
  createDefaults();
  context->dc.font = get<pp::Font>(font_);
  context->dc.pen = get<pp::Pen>(pen_);
  context->dc.brush = get<pp::Brush>(brush_);
  const Handle handle = add(context);
  // The new printer context is both the reference (the document's context) and the drawing target
  // until a metafile context or PW_USEPRINTERDC changes the target.
  drawing_ = reference_ = handle;
  return handle;
}

Handle PrintState::PW_PRINTDIALOG(std::array<long, 4>& /*list*/) { return 0; }

std::string PrintState::PW_PRINTERNAME() const { return printerName_; }

void PrintState::PW_DEVICECAPABILITIES(std::string& papers, std::string& bins) {
  papers.clear();
  bins.clear();
  // Without a printer both lists stay empty. With one, each paper is "name,id,width,length" and
  // each bin is "name,id", and the entries are joined by double commas.
  if (!queue_) return;
  std::vector<std::string> entries;
  for (const pp::PaperForm& form : pp::paperForms(*queue_)) {
    entries.push_back(base::utf8ToCp850(form.name) + "," + std::to_string(form.id) + "," + std::to_string(form.width) +
                      "," + std::to_string(form.length));
  }
  papers = joinEntries(entries);
  entries.clear();
  for (const pp::Bin& bin : pp::bins(*queue_)) {
    entries.push_back(base::utf8ToCp850(bin.name) + "," + std::to_string(bin.id));
  }
  bins = joinEntries(entries);
}

// Kind 1 gives the font and kind 2 the brush. Any other value, including an unknown one, gives the
// pen.
Handle PrintState::PW_GETCURRENTOBJECT(int kind) const { return kind == 1 ? font_ : kind == 2 ? brush_ : pen_; }

// Fills the 17-slot table and keeps a copy in caps_. Later calls read that copy: PW_TEXTOUT uses
// the ascent in slot 15, and PW_CLOSEMFILE uses the sizes in slots 0 to 3. Those stay as they were
// at the last call here.
void PrintState::PW_GETDEVICECAPS(std::array<long, 17>& caps, Handle font) {
  std::shared_ptr<const pp::Font> measured = get<pp::Font>(font);
  // If the given handle is no font, the current font is measured instead.
  if (!measured) measured = get<pp::Font>(font_);
  const pp::PageGeometry page = queue_ ? pp::pageGeometry(working_, *queue_, kDpi) : pp::PageGeometry{};
  // Pixels to millimetres: a printable height of 6600 pixels at 600 dpi is 6600 * 25.4 / 600 =
  // 279.4, rounded to 279.
  caps_[0] = std::lround(page.printableHeight * 25.4 / kDpi);
  caps_[1] = std::lround(page.printableWidth * 25.4 / kDpi);
  caps_[2] = page.printableHeight;
  caps_[3] = page.printableWidth;
  caps_[4] = queue_ ? kDpi : 0;
  caps_[5] = queue_ ? kDpi : 0;
  caps_[6] = page.physicalHeight;
  caps_[7] = page.physicalWidth;
  caps_[8] = page.offsetY;
  caps_[9] = page.offsetX;
  caps_[10] = measured ? measured->height() : 0;
  caps_[11] = measured ? measured->averageWidth() : 0;
  // Lines per page are counted below the first baseline. A height of 6600, an ascent of 80 and a
  // cell of 100 give (6600 - 80) / 100 = 65. Without a font height the slot is 0.
  caps_[12] = caps_[10] > 0 ? (caps_[2] - (measured ? measured->ascent() : 0)) / caps_[10] : 0;
  caps_[13] = caps_[11] > 0 ? caps_[3] / caps_[11] : 0;
  caps_[14] = working_.orientation;
  caps_[15] = measured ? measured->ascent() : 0;
  caps_[16] = working_.paperSize;
  caps = caps_;
}

// Returns the reference handle whether or not the field was accepted. Refusals show only in the
// trace.
Handle PrintState::PW_SETDEVMODE(long what, long value) {
  // A field the queue does not declare (or a quality level where the queue has only one) is left as
  // it is, silently; a value the queue does not take for a field it declares is refused with a trace.
  if (queue_ && pp::declares(working_, *queue_, what, value)) {
    const std::string refusal = pp::setField(working_, *queue_, what, value);
    if (!refusal.empty()) trace("ERROR DEVMODE " + std::to_string(what) + " " + std::to_string(value) + ": " + refusal);
  }
  return reference_;
}

Handle PrintState::PW_SETUSERMODE(long what, long width, long height) {
  if (queue_) {
    std::string refusal;
    // Only a field that carries the paper-size bit can take a user size. Any other field is
    // refused and the refusal is traced.
    if ((what & pp::kFieldPaperSize) == 0) {
      refusal = "field " + std::to_string(what) + " is no paper size";
    } else {
      refusal = pp::setUserPaper(working_, *queue_, width, height);
    }
    if (!refusal.empty()) {
      trace("ERROR DEVMODE " + std::to_string(what) + " " + std::to_string(width) + " x " + std::to_string(height) +
            ": " + refusal);
    }
  }
  return reference_;
}

bool PrintState::PW_STARTDOC(const std::string& docName) {
  // A document can start only on the printer context while a queue is open. A queue that is not
  // accepting jobs refuses with a trace.
  const auto found = objects_.find(drawing_);
  if (found == objects_.end() || !queue_ || !printQueue_) return false;
  const auto* context = std::get_if<std::shared_ptr<Context>>(&found->second);
  if (context == nullptr || !(*context)->printer) return false;
  const std::string refusal = printQueue_->accepting();
  if (!refusal.empty()) {
    trace("ERROR START DOC: " + refusal);
    return false;
  }
  document_ = pp::PdfDocument::create(base::cp850ToUtf8(docName));
  if (!document_) {
    trace("ERROR START DOC: no temporary file for the document");
    return false;
  }
  docName_ = docName;
  // Resets the per-job state: the last job's result, whether options have been taken, and whether
  // a page is open.
  lastJob_ = {};
  optionsTaken_ = false;
  pageOpen_ = false;
  return true;
}

void PrintState::PW_STARTPAGE() {
  pp::DeviceContext* dc = drawing();
  if (dc == nullptr || !document_ || !queue_) return;
  // Closes a page still open, so two PW_STARTPAGE calls in a row give two pages, not one nested in
  // the other.
  PW_ENDPAGE();
  if (!optionsTaken_) {
    // One job has one set of attributes: those in effect when its first page starts.
    jobOptions_ = pp::jobOptions(working_, *queue_);
    optionsTaken_ = true;
  }
  const pp::PageGeometry page = pp::pageGeometry(working_, *queue_, kDpi);
  // Each page takes its size from the device mode as it is now, so orientation or paper changes
  // made between pages change the page size. The job options still stay those of the first page.
  cairo_t* cr = document_->beginPage(page.widthPoints, page.heightPoints);
  dc->beginPage(cr, page, kDpi);
  // Text is drawn on the baseline. This is also why PW_SETTEXTALIGN always adds the baseline flag.
  dc->textAlign = pp::kAlignBaseline;
  pageOpen_ = true;
}

void PrintState::PW_ENDPAGE() {
  if (!pageOpen_) return;
  // The reference context ends the page, not the drawing one, because the page was begun on the
  // printer context.
  if (pp::DeviceContext* dc = context(reference_); dc != nullptr) dc->endPage();
  if (document_) document_->endPage();
  pageOpen_ = false;
}

bool PrintState::PW_ENDDOC() {
  PW_ENDPAGE();
  if (!document_ || !queue_ || !printQueue_) return false;
  // The document is moved out first, so it is released on every return path. A second PW_ENDDOC
  // then finds none and returns false.
  std::unique_ptr<pp::PdfDocument> document = std::move(document_);
  if (document->pages() == 0) return true;  // nothing to print: no job
  if (!document->finish()) {
    trace("ERROR END DOC |" + docName_ + "|: " + base::utf8ToCp850(document->error()));
    return false;
  }
  lastJob_ = printQueue_->submitPdf(base::cp850ToUtf8(docName_), document->fd(), jobOptions_);
  // A job id of 0 means the queue did not take the PDF, and its error text is traced.
  if (lastJob_.id == 0) {
    trace("ERROR END DOC |" + docName_ + "|: " + base::utf8ToCp850(lastJob_.error));
    return false;
  }
  return true;
}

void PrintState::EF_RESETPRINTER() {
  // The queue's stored settings were never changed (a job carries its own attributes): only the
  // saved copy is released.
  saved_.reset();
}

void PrintState::PW_DELETEDC(Handle context) {
  // Deleting the printer context also drops the unfinished document. Deleting the current drawing
  // context only leaves no drawing target.
  if (context == reference_) {
    // A document still open is dropped: no half job reaches the spooler.
    PW_ENDPAGE();
    document_.reset();
    reference_ = 0;
  }
  if (context == drawing_) drawing_ = 0;
  const auto found = objects_.find(context);
  // Only contexts are erased here. Fonts, pens and other objects under that handle are left to
  // PW_DELETEOBJECTS.
  if (found != objects_.end() && std::holds_alternative<std::shared_ptr<Context>>(found->second)) {
    objects_.erase(found);
  }
}

void PrintState::PW_FINISH() {
  // Returns to the state before PW_GETDC, clearing every object, the stock codes and the picture
  // cache. The handle counter keeps counting.
  PW_ENDPAGE();
  document_.reset();
  queue_.reset();
  printQueue_.reset();
  saved_.reset();
  working_ = pp::DevMode{};
  printerName_.clear();
  docName_.clear();
  jobOptions_.clear();
  drawing_ = reference_ = remembered_ = 0;
  font_ = pen_ = brush_ = clip_ = 0;
  justification_ = 0;
  // Every slot is zeroed except slot 14, the orientation, which is set to 1.
  caps_ = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
  objects_.clear();
  stock_.clear();
  stockObjects_.clear();
  pictures_.clear();
}

// ---------------------------------------------------------------------------------------------------
// Objects

std::shared_ptr<const pp::Font> PrintState::makeFont(const std::string& face, double size, long width, long angle,
                                                     long bold, long italic, long underline, long strikeout) {
  // No font file for the face means no font at all. Callers then return 0 or keep the handle they
  // were given.
  std::shared_ptr<pp::FontFile> file = fonts_.find(face, bold > 0, italic > 0);
  if (!file) return nullptr;
  if (size <= 0) size = 10;
  // Points to device pixels: at 600 dpi, 12 points give round(12 * 600 / 72) = 100 pixels. A size
  // of zero or less is taken as 10 points.
  const double em = std::round(size * kDpi / 72.0);
  if (angle < 0) angle = 0;
  long fontWidth = width;
  if (width < 0) {
    // A percentage of the font's own average width (and overhang).
    const pp::Font trial(file, em, 0, angle, bold > 0, italic > 0, false, false);
    // For a width of -150 and a trial font whose average width plus overhang is 50 pixels, the
    // result is 50 * 150 * 0.01 = 75 pixels. A width of zero or more is used as it is.
    fontWidth = static_cast<long>((trial.averageWidth() + trial.overhang()) * std::labs(width) * 0.01);
  }
  return std::make_shared<const pp::Font>(file, em, fontWidth, angle, bold > 0, italic > 0, underline > 0,
                                          strikeout > 0);
}

Handle PrintState::PW_CREATEFONT(const std::string& face, double size, long width, long angle, long bold, long italic,
                                 long underline, long strikeout) {
  std::shared_ptr<const pp::Font> font = makeFont(face, size, width, angle, bold, italic, underline, strikeout);
  return font ? add(font) : 0;
}

Handle PrintState::PW_MODIFYFONT(Handle font, double size, long width, long angle, long bold, long italic,
                                 long underline, long strikeout) {
  // Each negative argument keeps the old font's value. The size is turned back from the font's em
  // pixels into points before the new font is built.
  const std::shared_ptr<const pp::Font> old = get<pp::Font>(font);
  if (!old) return font;
  const double points = size >= 0 ? size : old->emPixels() * 72.0 / kDpi;
  // The width is a percentage of the old font's average width: 80 with an average of 60 gives 48.
  const long newWidth = width >= 0 ? static_cast<long>(old->averageWidth() * width / 100.0) : old->requestedWidth();
  std::shared_ptr<pp::FontFile> file =
      fonts_.find(old->file().family(), bold >= 0 ? bold > 0 : old->bold(), italic >= 0 ? italic > 0 : old->italic());
  if (!file) return font;
  auto made = std::make_shared<const pp::Font>(
      file, std::round(points * kDpi / 72.0), newWidth, angle >= 0 ? angle : old->escapement(),
      bold >= 0 ? bold > 0 : old->bold(), italic >= 0 ? italic > 0 : old->italic(),
      underline >= 0 ? underline > 0 : old->underline(), strikeout >= 0 ? strikeout > 0 : old->strikeout());
  // The old handle is deleted unless it is stock, and the new font gets a new handle. Callers must
  // go on with the returned handle.
  PW_DELETEOBJECTS({0, font});
  return add(made);
}

void PrintState::PW_SELECTFONT(Handle font) {
  // Selecting an unknown handle changes nothing. A valid one becomes current for measuring and is
  // set on the drawing context, if there is one.
  std::shared_ptr<const pp::Font> object = get<pp::Font>(font);
  if (!object) return;
  font_ = font;
  if (pp::DeviceContext* dc = drawing()) dc->font = object;
}

void PrintState::PW_SELECTPEN(Handle pen) {
  std::shared_ptr<const pp::Pen> object = get<pp::Pen>(pen);
  if (!object) return;
  pen_ = pen;
  if (pp::DeviceContext* dc = drawing()) dc->pen = object;
}

void PrintState::PW_SELECTBRUSH(Handle brush) {
  std::shared_ptr<const pp::Brush> object = get<pp::Brush>(brush);
  if (!object) return;
  brush_ = brush;
  if (pp::DeviceContext* dc = drawing()) dc->brush = object;
}

void PrintState::PW_SETCHARSET(long charset) { charset_ = charset; }

Handle PrintState::PW_CREATEPEN(long style, long width, long long colour) {
  // Styles are 0 to 6. A negative width becomes 0.
  if (style < 0 || style > 6) return 0;
  return add(std::make_shared<const pp::Pen>(pp::Pen{static_cast<int>(style), std::max(0L, width), colourOf(colour)}));
}

Handle PrintState::PW_MODIFYPEN(Handle pen, long style, long width, long long colour) {
  const std::shared_ptr<const pp::Pen> old = get<pp::Pen>(pen);
  if (!old) return pen;
  pp::Pen changed = *old;
  // Each negative argument keeps the old value. A style above 6 returns the old handle untouched,
  // before anything is deleted.
  if (style >= 0) changed.style = static_cast<int>(style);
  if (width >= 0) changed.width = width;
  if (colour >= 0) changed.colour = colourOf(colour);
  if (changed.style > 6) return pen;
  PW_DELETEOBJECTS({0, pen});
  return add(std::make_shared<const pp::Pen>(changed));
}

Handle PrintState::PW_CREATEBRUSH(long style, long long colour, long hatch) {
  // Only a negative style is refused here. The hatch is stored as it is given.
  if (style < 0) return 0;
  return add(
      std::make_shared<const pp::Brush>(pp::Brush{static_cast<int>(style), colourOf(colour), static_cast<int>(hatch)}));
}

Handle PrintState::PW_MODIFYBRUSH(Handle brush, long style, long long colour, long hatch) {
  const std::shared_ptr<const pp::Brush> old = get<pp::Brush>(brush);
  if (!old) return brush;
  pp::Brush changed = *old;
  if (style >= 0) changed.style = static_cast<int>(style);
  if (colour >= 0) changed.colour = colourOf(colour);
  if (hatch >= 0) changed.hatch = static_cast<int>(hatch);
  PW_DELETEOBJECTS({0, brush});
  return add(std::make_shared<const pp::Brush>(changed));
}

void PrintState::PW_DELETEOBJECTS(const std::vector<Handle>& handles) {
  // The first position is the current-object slot, which repeats another entry.
  for (std::size_t i = 1; i < handles.size(); ++i) {
    const Handle handle = handles[i];
    if (stock_.count(handle) != 0) continue;  // the printer's own objects are never deleted
    const auto found = objects_.find(handle);
    if (found == objects_.end() || std::holds_alternative<std::shared_ptr<Context>>(found->second) ||
        std::holds_alternative<std::shared_ptr<ImageList>>(found->second)) {
      continue;
    }
    objects_.erase(found);
  }
}

void PrintState::PW_DELETEIMAGELISTS(const std::vector<Handle>& handles) {
  // Only entries that hold image lists are erased. Other handles in the list are left alone.
  for (const Handle handle : handles) {
    const auto found = objects_.find(handle);
    if (found != objects_.end() && std::holds_alternative<std::shared_ptr<ImageList>>(found->second)) {
      objects_.erase(found);
    }
  }
}

Handle PrintState::PW_GETSTOCKOBJECT(long code) {
  // Each code builds its object once and then returns the same handle. Objects are marked stock,
  // so deleting them has no effect.
  if (const auto found = stockObjects_.find(code); found != stockObjects_.end()) return found->second;
  Handle handle = 0;
  switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4: {
      // Codes 0 to 4 are solid brushes running from white to black in this table.
      static constexpr uint32_t kGreys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
      handle = add(std::make_shared<const pp::Brush>(pp::Brush{0, kGreys[code], 0}), true);
      break;
    }
    case 5: handle = add(std::make_shared<const pp::Brush>(pp::Brush{1, 0, 0}), true); break;
    case 6: handle = add(std::make_shared<const pp::Pen>(pp::Pen{0, 0, 0xFFFFFF}), true); break;
    case 7: handle = add(std::make_shared<const pp::Pen>(pp::Pen{0, 0, 0}), true); break;
    case 8: handle = add(std::make_shared<const pp::Pen>(pp::Pen{5, 0, 0}), true); break;
    case 10:
    case 11:
    case 14:
    case 16: handle = add(std::shared_ptr<const pp::Font>(makeFont("COURIER NEW", 12, 0, 0, 0, 0, 0, 0)), true); break;
    case 12:
    case 13:
    case 17: handle = add(std::shared_ptr<const pp::Font>(makeFont("ARIAL", 10, 0, 0, 0, 0, 0, 0)), true); break;
    // Any code without a case here returns 0 and is not remembered, so asking again tries again.
    default: return 0;
  }
  stockObjects_[code] = handle;
  return handle;
}

// ---------------------------------------------------------------------------------------------------
// Attributes

long long PrintState::PW_SETTEXTCOLOR(long long colour) {
  pp::DeviceContext* dc = drawing();
  // A negative colour, or no drawing context, changes nothing. The current colour is returned, or
  // the argument when there is no context.
  if (dc == nullptr || colour < 0) return dc != nullptr ? dc->textColour : colour;
  dc->textColour = colourOf(colour);
  return colour;
}

long long PrintState::PW_SETBKCOLOR(long long colour) {
  pp::DeviceContext* dc = drawing();
  if (dc == nullptr || colour < 0) return dc != nullptr ? dc->bkColour : colour;
  dc->bkColour = colourOf(colour);
  return colour;
}

void PrintState::PW_SETBKMODE(long mode) {
  // Mode 1 stays 1. Every other value, including 0, becomes 2.
  if (pp::DeviceContext* dc = drawing()) dc->bkMode = mode == 1 ? 1 : 2;
}

long PrintState::PW_SETPOLYFILLMODE(long mode) {
  pp::DeviceContext* dc = drawing();
  if (dc == nullptr) return mode;
  // A mode other than 1 or 2 leaves the context as it is and reports its current mode. A valid
  // mode is echoed back.
  if (mode != 1 && mode != 2) return dc->polyFillMode;
  dc->polyFillMode = static_cast<int>(mode);
  return mode;
}

long PrintState::PW_SETTEXTCHAREXTRA(long pixels) {
  pp::DeviceContext* dc = drawing();
  if (dc == nullptr) return 0;
  const long previous = dc->charExtra;
  dc->charExtra = pixels;
  return previous;
}

long PrintState::PW_GETTEXTCHAREXTRA() const {
  const auto found = objects_.find(drawing_);
  if (found == objects_.end()) return 0;
  const auto* context = std::get_if<std::shared_ptr<Context>>(&found->second);
  return context != nullptr ? (*context)->dc.charExtra : 0;
}

void PrintState::PW_SETTEXTJUSTIFICATION(long pixels) { justification_ = pixels; }
long PrintState::PW_GETTEXTJUSTIFICATION() const { return justification_; }

long PrintState::PW_SETTEXTALIGN(long flags) {
  pp::DeviceContext* dc = drawing();
  if (dc == nullptr) return 0;
  const long previous = dc->textAlign;
  // The baseline flag is always added, so text placement stays on the baseline whatever the caller
  // asks for.
  dc->textAlign = flags | pp::kAlignBaseline;
  return previous;
}

long PrintState::PW_GETTEXTALIGN() const {
  const auto found = objects_.find(drawing_);
  if (found == objects_.end()) return 0;
  const auto* context = std::get_if<std::shared_ptr<Context>>(&found->second);
  return context != nullptr ? (*context)->dc.textAlign : 0;
}

bool PrintState::PW_SETVIEWPORTORG(const Pixels& origin) {
  pp::DeviceContext* dc = drawing();
  if (dc == nullptr) return false;
  // Pixels are row first, column second, so origin {100, 50} puts the origin 100 rows down and 50
  // columns across.
  dc->originY = origin[0];
  dc->originX = origin[1];
  return true;
}

bool PrintState::PW_GETVIEWPORTORG(Pixels& origin) const {
  const auto found = objects_.find(drawing_);
  if (found == objects_.end()) return false;
  const auto* context = std::get_if<std::shared_ptr<Context>>(&found->second);
  if (context == nullptr) return false;
  origin = {(*context)->dc.originY, (*context)->dc.originX};
  return true;
}

long long PrintState::PW_SETRGB(long long red, long long green, long long blue) const {
  // Builds 0xBBGGRR with red in the low byte: red 255, green 128, blue 0 give 255 + 128 * 256 =
  // 33023.
  return (red & 0xFF) + (green & 0xFF) * 256 + (blue & 0xFF) * 65536;
}

// ---------------------------------------------------------------------------------------------------
// Text

bool PrintState::PW_TEXTOUT(const std::string& text, const Pixels& at, Handle font, long blanks) {
  pp::DeviceContext* dc = drawing();
  if (dc == nullptr) return false;
  const std::shared_ptr<const pp::Font> previous = dc->font;
  // A valid font handle applies to this call only. The context's font is restored afterwards.
  if (std::shared_ptr<const pp::Font> given = get<pp::Font>(font)) dc->font = given;
  const std::string utf8 = base::cp850ToUtf8(text);
  long extra = 0;
  // The justification width applies to one output only and is cleared even when unused. With a
  // target of 1200, a text 1000 wide and at least one blank, 200 extra pixels are spread by
  // textOut.
  if (justification_ > 0) {
    const long width = dc->measure(utf8).second;
    if (justification_ > width && blanks > 0) extra = justification_ - width;
    justification_ = 0;  // for this output only
  }
  // The row is the top of the reference font's character cell; the text stands on its baseline.
  const bool drawn = dc->textOut(at[1], at[0] + caps_[15], utf8, extra);
  dc->font = previous;
  return drawn;
}

long PrintState::PW_DRAWTEXT(const Pixels& from, const Pixels& to, const std::string& text, long format, Handle font) {
  pp::DeviceContext* dc = drawing();
  if (dc == nullptr) return 0;
  const std::shared_ptr<const pp::Font> previous = dc->font;
  if (std::shared_ptr<const pp::Font> given = get<pp::Font>(font)) dc->font = given;
  // Returns whatever height drawText reports, and 0 when there is no drawing context.
  const long height = dc->drawText(from[1], from[0], to[1], to[0], base::cp850ToUtf8(text), format);
  dc->font = previous;
  return height;
}

long PrintState::PW_GETTEXTEXTENT(const std::string& text, std::array<double, 2>& size, Handle font) {
  pp::DeviceContext* dc = drawing();
  if (dc == nullptr) return 0;
  const std::shared_ptr<const pp::Font> previous = dc->font;
  if (std::shared_ptr<const pp::Font> given = get<pp::Font>(font)) dc->font = given;
  // With neither a given nor a current font, nothing is measured and 0 comes back with size
  // untouched.
  if (!dc->font) {
    dc->font = previous;
    return 0;
  }
  const auto [height, width] = dc->measure(base::cp850ToUtf8(text));
  // size comes back as {height, width}, in the same row-first order as Pixels.
  size = {static_cast<double>(height), static_cast<double>(width)};
  dc->font = previous;
  return 1;
}

// ---------------------------------------------------------------------------------------------------
// Shapes

template <typename Draw>
long PrintState::withObjects(Handle pen, Handle brush, Draw draw) {
  // Pen or brush handle 0, or one that is not of that kind, leaves the context's current object in
  // use. Both are restored after drawing, so the objects apply to this one shape only.
  pp::DeviceContext* dc = drawing();
  if (dc == nullptr) return 0;
  const auto previousPen = dc->pen;
  const auto previousBrush = dc->brush;
  if (pen != 0) {
    if (auto given = get<pp::Pen>(pen)) dc->pen = given;
  }
  if (brush != 0) {
    if (auto given = get<pp::Brush>(brush)) dc->brush = given;
  }
  const bool drawn = draw(*dc);
  dc->pen = previousPen;
  dc->brush = previousBrush;
  return drawn ? 1 : 0;
}

long PrintState::PW_RECTANGLE(const Pixels& from, const Pixels& to, Handle pen, Handle brush) {
  // Every shape call swaps Pixels into column-then-row order for the device context.
  return withObjects(pen, brush, [&](pp::DeviceContext& dc) { return dc.rectangle(from[1], from[0], to[1], to[0]); });
}

long PrintState::PW_ELLIPSE(const Pixels& from, const Pixels& to, Handle pen, Handle brush) {
  return withObjects(pen, brush, [&](pp::DeviceContext& dc) { return dc.ellipse(from[1], from[0], to[1], to[0]); });
}

long PrintState::PW_ROUNDRECT(const Pixels& from, const Pixels& to, const Pixels& ellipse, Handle pen, Handle brush) {
  return withObjects(pen, brush, [&](pp::DeviceContext& dc) {
    return dc.roundRect(from[1], from[0], to[1], to[0], ellipse[1], ellipse[0]);
  });
}

long PrintState::PW_ARC(const Pixels& from, const Pixels& to, const Pixels& start, const Pixels& end, Handle pen) {
  // Arcs, lines and Bézier curves take no brush, so only the pen is swapped in.
  return withObjects(pen, 0, [&](pp::DeviceContext& dc) {
    return dc.arc(pp::ArcKind::kArc, from[1], from[0], to[1], to[0], {start[1], start[0]}, {end[1], end[0]});
  });
}

long PrintState::PW_ARCTO(const Pixels& from, const Pixels& to, const Pixels& start, const Pixels& end, Handle pen) {
  return withObjects(pen, 0, [&](pp::DeviceContext& dc) {
    return dc.arc(pp::ArcKind::kArcTo, from[1], from[0], to[1], to[0], {start[1], start[0]}, {end[1], end[0]});
  });
}

long PrintState::PW_CHORD(const Pixels& from, const Pixels& to, const Pixels& start, const Pixels& end, Handle pen,
                          Handle brush) {
  return withObjects(pen, brush, [&](pp::DeviceContext& dc) {
    return dc.arc(pp::ArcKind::kChord, from[1], from[0], to[1], to[0], {start[1], start[0]}, {end[1], end[0]});
  });
}

long PrintState::PW_PIE(const Pixels& from, const Pixels& to, const Pixels& start, const Pixels& end, Handle pen,
                        Handle brush) {
  return withObjects(pen, brush, [&](pp::DeviceContext& dc) {
    return dc.arc(pp::ArcKind::kPie, from[1], from[0], to[1], to[0], {start[1], start[0]}, {end[1], end[0]});
  });
}

long PrintState::PW_FILLRECT(const Pixels& from, const Pixels& to, Handle brush) {
  pp::DeviceContext* dc = drawing();
  std::shared_ptr<const pp::Brush> with = get<pp::Brush>(brush);
  // An unknown brush handle draws nothing and returns 0. There is no fallback to the current brush
  // here.
  if (dc == nullptr || !with) return 0;
  return dc->fillRect(from[1], from[0], to[1], to[0], *with) ? 1 : 0;
}

long PrintState::PW_FRAMERECT(const Pixels& from, const Pixels& to, Handle brush) {
  pp::DeviceContext* dc = drawing();
  std::shared_ptr<const pp::Brush> with = get<pp::Brush>(brush);
  if (dc == nullptr || !with) return 0;
  return dc->frameRect(from[1], from[0], to[1], to[0], *with) ? 1 : 0;
}

long PrintState::PW_INVERTRECT(const Pixels& from, const Pixels& to) {
  pp::DeviceContext* dc = drawing();
  return dc != nullptr && dc->invertRect(from[1], from[0], to[1], to[0]) ? 1 : 0;
}

long PrintState::PW_LINE(const Pixels& from, const Pixels& to, Handle pen) {
  return withObjects(pen, 0, [&](pp::DeviceContext& dc) {
    dc.moveTo(from[1], from[0]);
    return dc.lineTo(to[1], to[0]);
  });
}

long PrintState::PW_LINETO(const Pixels& to, Handle pen) {
  return withObjects(pen, 0, [&](pp::DeviceContext& dc) { return dc.lineTo(to[1], to[0]); });
}

long PrintState::PW_POLYGON(const std::vector<long>& columns, const std::vector<long>& rows, Handle pen, Handle brush,
                            long fillMode) {
  return withObjects(pen, brush, [&](pp::DeviceContext& dc) {
    const int previous = dc.polyFillMode;
    // A fill mode of 1 or 2 applies to this polygon only. Any other value keeps the context's
    // mode.
    if (fillMode == 1 || fillMode == 2) dc.polyFillMode = static_cast<int>(fillMode);
    const bool drawn = dc.polygon(pointsOf(columns, rows));
    dc.polyFillMode = previous;
    return drawn;
  });
}

long PrintState::PW_POLYBEZIER(const std::vector<long>& columns, const std::vector<long>& rows, Handle pen) {
  return withObjects(pen, 0, [&](pp::DeviceContext& dc) { return dc.polyBezier(pointsOf(columns, rows), false); });
}

long PrintState::PW_POLYBEZIERTO(const std::vector<long>& columns, const std::vector<long>& rows, Handle pen) {
  return withObjects(pen, 0, [&](pp::DeviceContext& dc) { return dc.polyBezier(pointsOf(columns, rows), true); });
}

// ---------------------------------------------------------------------------------------------------
// Regions

Handle PrintState::PW_CREATERGN(const Pixels& from, const Pixels& to, long type, const Pixels& ellipse) {
  long dx = 0, dy = 0;
  if (pp::DeviceContext* dc = drawing()) {
    dx = dc->originX;
    dy = dc->originY;
  }
  // Regions are stored with the origin already added: origin {100, 50} and corners {0,0} to
  // {10,10} give columns 50 to 60 and rows 100 to 110. Without a drawing context the origin is 0.
  const long left = from[1] + dx, top = from[0] + dy, right = to[1] + dx, bottom = to[0] + dy;
  pp::Region region;
  switch (type) {
    case 1: region = pp::Region::rectangle(left, top, right, bottom); break;
    case 2: region = pp::Region::ellipse(left, top, right, bottom); break;
    case 3: region = pp::Region::roundRect(left, top, right, bottom, ellipse[1], ellipse[0]); break;
    default: return 0;
  }
  return add(std::make_shared<const pp::Region>(std::move(region)));
}

Handle PrintState::PW_CREATEPOLYGONRGN(const std::vector<long>& columns, const std::vector<long>& rows, long fillMode) {
  std::vector<std::pair<double, double>> points;
  // Polygon points are not shifted by the origin, unlike PW_CREATERGN. Fill mode 2 is passed to
  // the region as true, every other value as false.
  for (const pp::Point& p : pointsOf(columns, rows)) points.emplace_back(p.first, p.second);
  return add(std::make_shared<const pp::Region>(pp::Region::polygon(points, fillMode == 2)));
}

Handle PrintState::PW_COMBINERGN(Handle region1, Handle region2, long mode) {
  const auto a = get<pp::Region>(region1);
  const auto b = get<pp::Region>(region2);
  // Both handles must be regions and the mode must be 1 to 5, which is passed straight on as
  // pp::Combine.
  if (!a || !b || mode < 1 || mode > 5) return 0;
  return add(std::make_shared<const pp::Region>(pp::Region::combine(*a, *b, static_cast<pp::Combine>(mode))));
}

void PrintState::PW_SELECTCLIPRGN(Handle region) {
  pp::DeviceContext* dc = drawing();
  const auto selected = get<pp::Region>(region);
  // A copy of the region is set, so later deletion of the region handle does not change the clip.
  // A handle that is no region clears the clip.
  if (dc != nullptr) dc->setClip(selected ? std::optional<pp::Region>(*selected) : std::nullopt);
  clip_ = selected ? region : 0;
}

void PrintState::PW_DELETECLIPRGN() { PW_SELECTCLIPRGN(0); }

// ---------------------------------------------------------------------------------------------------
// Pictures and image lists

std::shared_ptr<pp::Picture> PrintState::picture(const std::string& name) {
  const std::string path = platform::path::resolve(name);
  struct stat info {};
  // Only regular files are drawn. A missing path, a folder or an empty resolved path gives null.
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  // One decoded copy per file and version: a form on every page is embedded once.
  const std::string key = path + "|" + std::to_string(info.st_mtim.tv_sec) + "." +
                          std::to_string(info.st_mtim.tv_nsec) + "|" + std::to_string(info.st_size);
  // A file rewritten with a new time or size gets a new key and is loaded again. The old entries
  // stay until PW_FINISH.
  if (const auto found = pictures_.find(key); found != pictures_.end()) return found->second;
  std::shared_ptr<pp::Picture> loaded = pp::Picture::load(path);
  if (loaded) pictures_[key] = loaded;
  return loaded;
}

long PrintState::drawPicture(const std::string& name, const Pixels& at, const Pixels& size, const Pixels& extent) {
  pp::DeviceContext* dc = drawing();
  if (dc == nullptr) return 0;
  const std::shared_ptr<pp::Picture> loaded = picture(name);
  if (!loaded) return 0;
  // Natural size in device pixels from the picture's own resolution.
  const double naturalWidth = loaded->width() * kDpi / loaded->xDpi();
  const double naturalHeight = loaded->height() * kDpi / loaded->yDpi();
  long height = size[0], width = size[1];
  // A zero dimension keeps the aspect ratio: width 600 with natural 1200 x 600 gives height 600 *
  // 600 / 1200 = 300. Both zero, or a negative size, draws nothing.
  if (width == 0 && naturalHeight > 0) width = static_cast<long>(height * naturalWidth / naturalHeight);
  if (height == 0 && naturalWidth > 0) height = static_cast<long>(width * naturalHeight / naturalWidth);
  if (width <= 0 || height <= 0) return 0;
  const long extentRows = extent[0] > 0 ? extent[0] : height;
  const long extentColumns = extent[1] > 0 ? extent[1] : width;
  const std::optional<pp::Region> saved = dc->clip();
  const pp::Region area = pp::Region::rectangle(at[1] + dc->originX, at[0] + dc->originY,
                                                at[1] + extentColumns + dc->originX, at[0] + extentRows + dc->originY);
  // The drawing is clipped to the extent and to any clip already set. The old clip comes back
  // afterwards.
  dc->setClip(saved ? pp::Region::combine(area, *saved, pp::Combine::kAnd) : area);
  // Tiles repeat across the extent: an extent of 1500 columns with width 600 draws at offsets 0,
  // 600 and 1200, and the clip cuts the last tile.
  for (long column = at[1]; column < at[1] + extentColumns; column += width) {
    for (long row = at[0]; row < at[0] + extentRows; row += height)
      dc->drawPicture(*loaded, column, row, width, height);
  }
  dc->setClip(saved);
  return 0;
}

long PrintState::PW_DRAWPICTURE(const std::string& picture, const Pixels& at, const Pixels& size,
                                const Pixels& extent) {
  // This system has no program resources: a picture is always a file.
  return drawPicture(picture, at, size, extent);
}

long PrintState::PW_DRAWPICTUREFILE(const std::string& picture, const Pixels& at, const Pixels& size,
                                    const Pixels& extent) {
  return drawPicture(picture, at, size, extent);
}

Handle PrintState::PW_CREATEIMAGELIST(const std::string& name, long count, long& width, long& height) {
  const std::shared_ptr<pp::Picture> strip = picture(name);
  if (!strip || strip->height() <= 0) return 0;
  auto list = std::make_shared<ImageList>();
  list->strip = strip;
  if (count <= 0) {
    // With no count given, the images are square: a 160 x 16 strip gives 10 images 16 wide. A
    // count of 4 gives images 40 wide.
    list->count = strip->width() / strip->height();
    list->width = strip->height();
  } else {
    list->count = count;
    list->width = strip->width() / count;
  }
  list->height = strip->height();
  list->mask = strip->pixel(0, 0);  // the default mask colour: the bitmap's top-left pixel
  // A strip narrower than one image gives a count or a width of 0 and no list. The out-parameters
  // are then left untouched.
  if (list->count <= 0 || list->width <= 0) return 0;
  width = list->width;
  height = list->height;
  return add(list);
}

bool PrintState::PW_DRAWIMAGELIST(Handle list, long index, const Pixels& at, const Pixels& size, long imageWidth,
                                  long imageHeight, long /*style*/, long long background) {
  const auto found = objects_.find(list);
  pp::DeviceContext* dc = drawing();
  if (found == objects_.end() || dc == nullptr) return false;
  const auto* images = std::get_if<std::shared_ptr<ImageList>>(&found->second);
  // Indexes start at 1 and must not pass the list's count. The output size must be positive.
  if (images == nullptr || index < 1 || index > (*images)->count || imageWidth <= 0 || imageHeight <= 0) return false;
  const ImageList& il = **images;
  // Image number index on a white bitmap; its masked pixels show the background colour when given.
  std::vector<uint32_t> pixels(static_cast<std::size_t>(imageWidth * imageHeight), 0xFFFFFFFF);
  // The background is a 0xBBGGRR colour turned into opaque 0xAARRGGBB: PW_SETRGB(255, 0, 0) = 0xFF
  // becomes 0xFFFF0000. A negative background leaves masked pixels white.
  const uint32_t fill = background >= 0 ? 0xFF000000 | ((colourOf(background) & 0xFF) << 16) |
                                              (colourOf(background) & 0xFF00) | ((colourOf(background) >> 16) & 0xFF)
                                        : 0xFFFFFFFF;
  for (long y = 0; y < imageHeight; ++y) {
    for (long x = 0; x < imageWidth; ++x) {
      uint32_t value = fill;
      if (x < il.width && y < il.height) {
        // Image n starts at column (n - 1) * width of the strip: index 3 of 16-pixel images reads
        // columns 32 to 47. Output pixels beyond the image keep the fill.
        const uint32_t source = il.strip->pixel(static_cast<int>((index - 1) * il.width + x), static_cast<int>(y));
        if (source != il.mask) value = 0xFF000000 | source;
      }
      pixels[static_cast<std::size_t>(y * imageWidth + x)] = value;
    }
  }
  const std::shared_ptr<pp::Picture> bitmap =
      pp::Picture::fromPixels(static_cast<int>(imageWidth), static_cast<int>(imageHeight), pixels.data());
  return bitmap && dc->drawPicture(*bitmap, at[1], at[0], size[1], size[0]);
}

// ---------------------------------------------------------------------------------------------------
// Recording

Handle PrintState::PW_CREATEMFILE() {
  auto context = std::make_shared<Context>();
  // Without a printer the recorder gets an empty page geometry.
  const pp::PageGeometry page = queue_ ? pp::pageGeometry(working_, *queue_, kDpi) : pp::PageGeometry{};
  context->recorder = std::make_unique<pp::EmfRecorder>(page, kDpi);
  context->dc.recorder = context->recorder.get();
  context->dc.textAlign = pp::kAlignBaseline;
  // The metafile starts with the printer context's font, pen and brush, and becomes the drawing
  // target. The reference stays the printer context.
  if (pp::DeviceContext* current = this->context(reference_)) {
    context->dc.font = current->font;
    context->dc.pen = current->pen;
    context->dc.brush = current->brush;
  }
  const Handle handle = add(context);
  drawing_ = handle;
  return handle;
}

std::string PrintState::PW_CLOSEMFILE() {
  const auto found = objects_.find(drawing_);
  if (found == objects_.end()) return {};
  const auto* context = std::get_if<std::shared_ptr<Context>>(&found->second);
  if (context == nullptr || !(*context)->recorder) return {};
  // The frame comes from the last PW_GETDEVICECAPS: printable width and height in pixels, then in
  // millimetres.
  std::string bytes = (*context)->recorder->finish(caps_[3], caps_[2], caps_[1], caps_[0]);
  // Only a metafile context can be closed. Its entry is erased and no drawing target is left.
  objects_.erase(found);
  drawing_ = 0;
  return bytes;
}

bool PrintState::PW_PLAYENHMETAFILE(Handle context, const std::string& metafile, const Pixels& size) {
  pp::DeviceContext* dc = this->context(context);
  if (dc == nullptr) return false;
  // Plays onto the named context, not the drawing one. The size is passed column first.
  return pp::playMetafile(metafile, *dc, size[1], size[0], fonts_);
}

Handle PrintState::PW_USEPRINTERDC(long use) {
  // Use 1 remembers the current target and draws on the printer context. Any other value goes back
  // to the remembered target, which is 0 if none was remembered.
  if (use == 1) {
    remembered_ = drawing_;
    drawing_ = reference_;
  } else {
    drawing_ = remembered_;
  }
  return drawing_;
}

bool PrintState::PW_ABORTDOC() {
  // Drops the document without submitting it, then deletes the drawing context. When that is the
  // printer context, the reference is cleared as well.
  PW_ENDPAGE();
  document_.reset();
  PW_DELETEDC(drawing_);
  return true;
}

// Window, preview and saved-metafile calls do nothing here: they return false or zero areas, and
// metafile deletion leaves the table untouched.
void PrintState::PW_DELETEMFILES(const std::vector<Handle>& /*handles*/) {}
bool PrintState::PW_SAVEMETAFILE(Handle /*metafile*/, const std::string& /*file*/) { return false; }
std::array<long, 4> PrintState::PW_GETDESKTOPAREA() const { return {0, 0, 0, 0}; }
std::array<long, 6> PrintState::PW_GETCLIENTRECT(Handle /*window*/) const { return {0, 0, 0, 0, 0, 0}; }
bool PrintState::PW_SCROLLWINDOW(Handle /*window*/, long /*columns*/, long /*rows*/) { return false; }
bool PrintState::PW_PREVIEWPLAY(Handle /*window*/, const std::string& /*metafile*/, const Pixels& /*size*/) {
  return false;
}
bool PrintState::PW_PLAYTHUMB(Handle /*window*/, long /*thumb*/, const std::string& /*metafile*/,
                              const std::string& /*caption*/) {
  return false;
}

}  // namespace output::gdi
