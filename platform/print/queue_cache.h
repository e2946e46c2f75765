// The print queues one printing thread keeps open between its documents: a queue's connection,
// destination and capabilities are read at its first document and used again for the next ones
// while the spooler reports the queue configured as before (one short request per document, which
// also tells whether the queue takes jobs now). A changed queue is opened anew. The printer list is
// kept too, until its user finds it wanting (forgetPrinters). Used by one thread at a time.
#pragma once

#include <map>
#include <memory>
#include <optional>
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
};

}  // namespace platform::print
