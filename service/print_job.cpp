/*
 * Prints one job file's text through the layout engine and hands each finished print document to
 * the spooler. DRUCK builds a JobPrint, which reads the document id, the bar-code settings and the
 * printer settings, then loops over the copies. Each run either opens a Document or reuses the
 * open one, draws its pages with forms and first-page extras, and quits it into SpoolJobs, which
 * follows the spooler job. A failure at any step sets a flag that stops the remaining runs and
 * keeps the job file. DRUCKTEST sends one small document per media type to a single table printer.
 */
#include "service/print_job.h"

#include <cstdio>
#include <optional>

#include "base/ascii.h"
#include "output/gdi/qvgui.h"
#include "output/layout/layout.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "platform/thread/thread.h"
#include "service/archive_index.h"
#include "service/document_id.h"
#include "service/error.h"
#include "service/log.h"
#include "service/print_settings.h"
#include "service/spool_jobs.h"

namespace service {
namespace {

using output::layout::TGDIINFO;
using output::layout::TPRINT;

// Widths handed to textLines for the job text and for the archive index text, and the fixed width
// of every sales-document line.
constexpr std::size_t kPrintLineWidth = 150;
constexpr std::size_t kIndexTextWidth = 120;
constexpr std::size_t kSalesLineWidth = 80;

bool holdsMoreThanBlanks(std::string_view line) { return line.find_first_not_of(' ') != std::string_view::npos; }

// One print document on one printer: opened, drawn, and handed to the spooler whole.
class Document {
 public:
  // The trace sink marks the document refused when the engine traces a line beginning "ERROR END
  // DOC"; quit passes that to the spooler follow.
  Document(ServiceState& state, TGDIINFO target) : state_(state), print_(std::move(target)) {
    print_.lBuch = true;
    // A trace that meets a kill of the thread is dropped: the next line or page ends the print.
    print_.traceSink = [this](const std::string& line) {
      if (line.starts_with("ERROR END DOC")) {
        refused_ = true;
      }
      try {
        DEBBUCH(state_, line);
      } catch (const platform::thread::ThreadKilled&) {}
    };
  }

  TPRINT& print() { return print_; }

  bool open() { return print_.Open(); }

  // Hands the document to the spooler and follows its job on the queue that took it (a printer may
  // be named by its description).
  SpoolEnd quit(SpoolJobs& spool) {
    // A document that never began a page is closed without following any spooler job and counts as
    // printed.
    const bool pages = print_.nPage > 0;
    print_.Quit();
    return pages ? spool.follow(!refused_, print_.spooledJob()) : SpoolEnd::kPrinted;
  }

 private:
  ServiceState& state_;
  TPRINT print_;
  bool refused_ = false;
};

// One print of a job. It holds a reference to the record, so the record must outlive it. failed_,
// once set, stays set for all later runs.
class JobPrint {
 public:
  JobPrint(ServiceState& state, const JobRecord& record)
      : state_(state), record_(record), name_(platform::path::fileNameOf(record.file)), spool_(state) {}

  PrintOutcome run(bool deleteFile) {
    try {
      return print(deleteFile);
    } catch (const platform::thread::ThreadKilled&) {
      // Ended from outside: no unfinished document goes over, none handed over prints on its own.
      document_.reset();
      spool_.cancelOpen();
      throw;
    }
  }

 private:
  void trace(const std::string& line) { DEBBUCH(state_, line); }

  PrintOutcome print(bool deleteFile) {
    // Without a valid id the type is 0, and the bar-code settings are looked up for that type.
    id_ = parseDocumentId(record_.documentId);
    const int type = id_ ? id_->type : 0;
    barcode_ = barcodeSettings(state_, type);
    trace("DRUCK START");
    if (!platform::path::exists(record_.file)) {
      trace("DRUCK ERROR " + name_);
      trace("DRUCK ENDE");
      return PrintOutcome::kGone;
    }
    trace("DRUCK " + record_.destination + " " + record_.subject + " " + record_.documentId);
    if (!id_) {
      // Not ten digits: printed as a document without id (no bar code, no archive data).
      trace("ERROR IDN " + name_);
    }
    // Info modes 1 and 2 both save the archive info for the id; only mode 1 also hands it to
    // DMS2SQL. A failed save is traced and printing goes on.
    if ((barcode_.info == 1 || barcode_.info == 2) && barcode_.coversType(type)) {
      if (!SAVEDMS(state_, id_->text)) {
        trace("ERROR DMS INFO");
      } else {
        trace("DRUCK DMS INFO");
        if (barcode_.info == 1) {
          DMS2SQL(state_, id_->text);
        }
      }
    }
    settings_ = printSettings(state_, record_);
    if (!settings_.userSection.empty()) {
      trace("DRUCK USER " + settings_.userSection);
    }
    const bool separate = settings_.separateDocuments();
    // Runs past the originals count are copies. With 3 copies and 1 original, run 1 is the
    // original and runs 2 and 3 are copies, traced as COPY 1 and COPY 2.
    const int originals = originalsOf(state_, record_);
    const int size = record_.fontMode == 2 ? 7 : 12;
    for (int run = 1; run <= record_.copies && !failed_; ++run) {
      const bool copy = run > originals;
      // The first run, and every run when documents are separate, opens a new document. Otherwise
      // the run continues in the open document, with the font sizes set back so that a size
      // switched in the previous run does not carry over.
      if (run == 1 || separate) {
        if (!openDocument(copy, false)) {
          break;
        }
      } else {
        setSizes(size);
      }
      if (copy) {
        trace("DRUCK " + state_.currentPrintFile + " COPY " + std::to_string(run - 1) + " FACH " +
              std::to_string(document_->print().gdiInfo()->nBin));
      }
      printText(copy);
      // document_ is already empty when a follow-on open failed. Otherwise the document goes to
      // the spooler after the last run, or after each run when documents are separate.
      if (document_ && (run == record_.copies || separate)) {
        quitDocument();
      }
    }
    document_.reset();
    const bool printed = !failed_;
    // The job file is removed only when nothing failed and the caller asked for deletion; after a
    // failed print it stays for the scanner to keep.
    if (printed && deleteFile) {
      platform::file::removeFile(record_.file);
      state_.currentPrintFile.clear();
    }
    trace("DRUCK ENDE");
    return printed ? PrintOutcome::kPrinted : PrintOutcome::kFailed;
  }

  void setSizes(int size) {
    TPRINT& print = document_->print();
    print.nSize = print.nOldSize = print.nAktSize = size;
  }

  // A new print document: on the copy printer for a copy when there is one, in the run's bin (the
  // follow-on bin for the pages after the first).
  bool openDocument(bool copy, bool followOn) {
    // The copy printer is used only for a copy's first document; follow-on documents stay on the
    // main printer.
    std::string printer = settings_.printer;
    if (copy && !followOn && !settings_.copyPrinter.empty()) {
      printer = settings_.copyPrinter;
      trace("DRUCK COPY " + printer);
    }
    TGDIINFO target(printer);
    target.queues = state_.printQueues;
    target.cTitle = settings_.title;
    if (followOn) {
      target.nBin = settings_.followBin;
    } else {
      // A bin of 0 or below counts as 0, and a copy bin above 0 replaces it for copies: bin 2 with
      // copy bin 4 gives bin 2 for the original and 4 for each copy.
      target.nBin = settings_.bin > 0 ? settings_.bin : 0;
      if (copy && settings_.copyBin > 0) {
        target.nBin = settings_.copyBin;
      }
      if (target.nBin > 0) {
        trace((copy ? "DRUCK FACH COPY " : "DRUCK FACH ") + std::to_string(target.nBin));
      }
    }
    target.lPic = record_.form != 0 && !settings_.forms.empty();
    trace(target.lPic ? "DRUCK mit Logo" : "DRUCK ohne Logo");
    document_.emplace(state_, std::move(target));
    TPRINT& print = document_->print();
    print.nPaper = settings_.paper;
    print.nXkor = settings_.rowCorrection;
    setSizes(record_.fontMode == 2 ? 7 : 12);
    print.nMtyp = copy ? settings_.copyMediaType : settings_.originalMediaType;
    if (print.nMtyp != 0) {
      trace("DRUCK MT " + std::to_string(print.nMtyp));
    }
    if (barcode_.size > 0) {
      print.nCode39 = barcode_.size;
    }
    // Colour is used only for originals, and only when the colour mode is not 1.
    print.lColor = !(settings_.colourMode == 1 || copy);
    trace(print.lColor ? "DRUCK COLOR" : "DRUCK SW");
    // A printer that cannot be opened fails the whole job: the flag ends the copy loop and keeps
    // the job file.
    if (!document_->open()) {
      trace("ERROR OPEN PRINTER " + printer);
      document_.reset();
      failed_ = true;
      return false;
    }
    return true;
  }

  void quitDocument() {
    if (document_->quit(spool_) == SpoolEnd::kFailed) {
      failed_ = true;
    }
    document_.reset();
  }

  void printText(bool copy) {
    int lineOnPage = 0;
    int page = 0;
    // Document types 1 to 7 print every line at exactly 80 characters, padding short lines and
    // cutting long ones.
    const bool sales = id_ && id_->type >= 1 && id_->type <= 7;
    for (std::string& line : textLines(record_.text, kPrintLineWidth)) {
      // The kill check runs on every line, so the watchdog can stop a long job between lines.
      platform::thread::checkKilled();
      // A line holding a form feed is not printed itself; it only makes the next line start a new
      // page.
      if (line.find('\f') != std::string::npos) {
        lineOnPage = 0;  // a form feed ends the page
        continue;
      }
      if (lineOnPage == kLinesPerPage) {
        lineOnPage = 0;
      }
      if (++lineOnPage == 1 && !beginPage(++page, copy)) {
        return;
      }
      // Blank lines print nothing but still take their row.
      if (holdsMoreThanBlanks(line)) {
        if (sales) {
          line.resize(kSalesLineWidth, ' ');
        }
        document_->print().SayAt(line, lineOnPage, settings_.column);
      }
    }
  }

  bool beginPage(int page, bool copy) {
    // With a follow-on bin, the document holding page 1 is sent off before page 2 begins, and
    // pages 2 onward go into a new document in that bin.
    if (page == 2 && settings_.followBin > 0) {
      quitDocument();
      trace("DRUCK FACH " + std::to_string(settings_.followBin));
      if (failed_ || !openDocument(copy, true)) {
        failed_ = true;
        return false;
      }
    }
    TPRINT& print = document_->print();
    print.NewPage();
    drawForm(page);
    if (page == 1) {
      firstPageExtras();
    }
    return true;
  }

  void drawForm(int page) {
    if (settings_.forms.empty()) {
      return;
    }
    const std::string& file = page == 1 ? settings_.forms.firstPage : settings_.forms.laterPages;
    const std::optional<std::string> existing = platform::path::resolveExisting(file);
    // A form file that cannot be found is traced, and the page prints without a form.
    if (!existing) {
      trace("DRUCK File " + file + " not found!");
      return;
    }
    const std::string name = base::lowerAscii(platform::path::fileNameOf(file));
    TPRINT& print = document_->print();
    // The tests use the lowered file name. A name containing "empty" draws nothing, a .rpt file is
    // drawn as a layout, and anything else is drawn as a picture stretched over the whole page.
    if (name.find("empty") != std::string::npos) {
      trace("DRUCK Folgeseite ohne Logo!");
    } else if (name.find(".rpt") != std::string::npos) {
      print.Layout(*existing);
    } else {
      print.Image(*existing, 1, 1, print.nXmax, print.nYmax);
    }
  }

  // The invisible archive index text and the bar code of the document id.
  void firstPageExtras() {
    TPRINT& print = document_->print();
    if (settings_.archiveText && id_) {
      // The index text is fetched once per job and reused by every copy; blank rows are skipped
      // but still counted.
      if (!indexText_) {
        indexText_ = DMSINFO(state_, id_->text);
      }
      int row = 0;
      for (const std::string& line : textLines(*indexText_, kIndexTextWidth)) {
        ++row;
        if (holdsMoreThanBlanks(line)) {
          print.SayDms(line, row, 0);
        }
      }
    }
    // The id is wrapped in asterisks, the Code 39 start and stop character.
    if (print.nCode39 > 0 && id_ && barcode_.coversType(id_->type)) {
      print.Code39("*" + id_->text + "*", barcode_.y, barcode_.x, barcode_.code);
    }
  }

  ServiceState& state_;
  const JobRecord& record_;
  const std::string name_;
  SpoolJobs spool_;
  std::optional<DocumentId> id_;
  BarcodeSettings barcode_;
  PrintSettings settings_;
  std::optional<std::string> indexText_;
  std::optional<Document> document_;
  bool failed_ = false;
};

// Pads the type to three places: type 1 gives "Druckertest MT   1" and type 256 gives "Druckertest
// MT 256".
std::string mediaTitle(int type) {
  char text[32];
  std::snprintf(text, sizeof text, "Druckertest MT %3d", type);
  return text;
}

}  // namespace

PrintOutcome DRUCK(ServiceState& state, const JobRecord& record, bool deleteFile) {
  CallFrame frame("DRUCK");
  JobPrint job(state, record);
  return job.run(deleteFile);
}

PrintOutcome DRUCKTEST(ServiceState& state, const JobRecord& record) {
  CallFrame frame("DRUCKTEST");
  const std::string name = platform::path::fileNameOf(record.file);
  const PrinterEntry* entry = nullptr;
  // The loop has no break, so when several entries share the code, the last one is used.
  for (const PrinterEntry& candidate : state.printers) {
    if (candidate.code == record.destination) {
      entry = &candidate;
    }
  }
  if (entry == nullptr) {
    DEBBUCH(state, "DRUCK TEST ERROR " + name);
    DEBBUCH(state, "DRUCK TEST ENDE");
    return PrintOutcome::kFailed;
  }
  SpoolJobs spool(state);
  bool failed = false;
  try {
    // Each media type prints in a document of its own in bin 7. An open failure is traced, and the
    // loop goes on with the next type.
    for (int type : {1, 2, 3, 4, 5, 6, 7, 8, 9, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266}) {
      platform::thread::checkKilled();
      TGDIINFO target(entry->printer);
      target.queues = state.printQueues;
      target.cTitle = mediaTitle(type);
      target.nBin = 7;
      Document document(state, std::move(target));
      TPRINT& print = document.print();
      print.nPaper = entry->paper;
      print.lColor = true;
      print.nMtyp = type;
      if (!document.open()) {
        DEBBUCH(state, "ERROR OPEN PRINTER " + entry->printer);
        failed = true;
        continue;
      }
      print.NewPage();
      print.SayAt("test", 10, 0);
      // quit is called before failed is read, so every opened document still goes to the spooler
      // after an earlier failure.
      failed = document.quit(spool) == SpoolEnd::kFailed || failed;
    }
  } catch (const platform::thread::ThreadKilled&) {
    spool.cancelOpen();
    throw;
  }
  // The job file is removed only when every type printed.
  if (!failed) {
    platform::file::removeFile(record.file);
    state.currentPrintFile.clear();
  }
  DEBBUCH(state, "DRUCK TEST ENDE");
  return failed ? PrintOutcome::kFailed : PrintOutcome::kPrinted;
}

}  // namespace service
