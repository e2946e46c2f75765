// The print queues one printing thread keeps open between its documents: a queue's connection,
// destination and capabilities are read at its first document and used again for the next ones
// while the spooler reports the queue configured as before (one short request per document, which
// also tells whether the queue takes jobs now). A changed queue is opened anew. Used by one thread at
// a time.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/print/print_queue.h"

namespace platform::print {

class QueueCache {
 public:
  // The queue of that name or description (as PrintQueue::find), kept or opened anew; nothing when
  // the spooler knows none.
  std::shared_ptr<PrintQueue> open(const std::string& nameOrDescription);

 private:
  std::map<std::string, std::shared_ptr<PrintQueue>> queues_;
};

}  // namespace platform::print
