/*
 * Answers open() from queues_, keyed by the text asked for: within a live Opening a name already
 * confirmed is returned without asking, a kept queue whose current() holds is reused, and anything
 * else is looked up again. printers() keeps the first non-empty list it reads.
 */
#include "platform/print/queue_cache.h"

namespace platform::print {

std::shared_ptr<PrintQueue> QueueCache::open(const std::string& nameOrDescription) {
  const auto kept = queues_.find(nameOrDescription);
  if (kept != queues_.end() && confirmed_.count(nameOrDescription) != 0) return kept->second;
  const auto confirm = [&](const std::shared_ptr<PrintQueue>& queue) {
    // Outside any Opening nothing is recorded, so each open() asks again.
    if (openings_ > 0) confirmed_.insert(nameOrDescription);
    return queue;
  };
  if (kept != queues_.end() && kept->second->current()) return confirm(kept->second);
  std::shared_ptr<PrintQueue> queue = PrintQueue::find(nameOrDescription);
  // Kept only when the spooler said how it is configured: otherwise no later change could be seen.
  if (queue && queue->current()) {
    queues_[nameOrDescription] = queue;
    confirm(queue);
  } else {
    queues_.erase(nameOrDescription);
  }
  return queue;
}

std::vector<PrinterEntry> QueueCache::printers() {
  if (printers_) return *printers_;
  std::vector<PrinterEntry> read = printerList();
  if (!read.empty()) printers_ = read;
  return read;
}

}  // namespace platform::print
