// The print queues one printing thread keeps open between its documents: a queue's connection,
// destination and capabilities are read at its first document and used again for the next ones
// while the spooler reports the queue configured as before (one short request per document, which
// also tells whether the queue takes jobs now). A changed queue is opened anew. The printer list is
// kept too, until its user finds it wanting (forgetPrinters). Used by one thread at a time.
//
// Opening a printer for a document looks the queue up more than once (the check that the kept
// printer list still holds it, then the device context): while an Opening lives, a queue that the
// spooler confirmed once is not asked for again, so that a document costs one request, not two.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/print/print_queue.h"
#include "platform/print/printers.h"

namespace platform::print {

class QueueCache {
 public:
  // The queue of that name or description (as PrintQueue::find), kept or opened anew; nothing when
  // the spooler knows none.
  std::shared_ptr<PrintQueue> open(const std::string& nameOrDescription);

  // The scope of opening one printer for one document (see above); scopes may nest.
  class Opening {
   public:
    explicit Opening(QueueCache& cache) : cache_(cache) { ++cache_.openings_; }
    ~Opening() {
      if (--cache_.openings_ == 0) cache_.confirmed_.clear();
    }
    Opening(const Opening&) = delete;
    Opening& operator=(const Opening&) = delete;

   private:
    QueueCache& cache_;
  };

  // The spooler's printers (printerList()): the kept list, read when there is none (an empty list,
  // no spooler answering, is not kept).
  std::vector<PrinterEntry> printers();
  // Whether printers() answers from a kept list.
  bool keepsPrinters() const { return printers_.has_value(); }
  // The next printers() reads the list anew: a printer looked for is not in it, or no longer opens.
  void forgetPrinters() { printers_.reset(); }

 private:
  std::map<std::string, std::shared_ptr<PrintQueue>> queues_;
  std::optional<std::vector<PrinterEntry>> printers_;
  int openings_ = 0;
  std::set<std::string> confirmed_;  // names the spooler confirmed within the current Opening
};

}  // namespace platform::print
