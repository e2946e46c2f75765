// The targets of the page output layer: a PDF file (TPDFINFO) or a printer (TGDIINFO). The caller fills
// one, hands it to TPRINT and reads or changes it there (TPRINT::pdfInfo(), gdiInfo()).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "output/pdf/qvpdf.h"
#include "platform/print/queue_cache.h"

namespace output::layout {

class TPDFINFO {
 public:
  // New(file)
  explicit TPDFINFO(std::string file) : cPdfFile(std::move(file)) {}

  int nTyp = 1;
  bool lPic = true;                          // pictures are drawn
  std::unique_ptr<output::pdf::QVPDF> oPdf;  // the document, made by Open
  bool lPage = false;                        // a page has been started
  std::string cPdfFile;
  std::string cTtfFile;  // declared; nothing uses it
  // Passed to the document by Open: a rendering that lives for seconds is not synced.
  platform::file::Durability durability = platform::file::Durability::kSynced;
  // Copied into the document's information by Open (code page 850).
  std::string cProducer, cTitle, cAuthor, cCreator, cSubject, cKeywords;
};

class TGDIINFO {
 public:
  // New(printer): the printer as configured (queue name or description, code page 850).
  explicit TGDIINFO(std::string printer) : cPrinter(std::move(printer)) {}

  int nTyp = 2;
  long nBin = 0;                       // paper source; 0 keeps the printer's
  bool lPic = true;                    // pictures and layouts are drawn
  output::pdf::QVPDF* oPdf = nullptr;  // declared; the printer path does not use it
  std::string cPrinter;                // replaced by the matched installed name
  std::string cTitle;                  // print job title (code page 850)
  std::vector<std::string> aPrinter;   // installed printers, filled by Open
  bool lPage = false;
  // Where the caller keeps its printers' queues open between documents; none: each Open reads its
  // printer from the spooler anew.
  std::shared_ptr<platform::print::QueueCache> queues;
};

}  // namespace output::layout
