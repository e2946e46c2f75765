// One print queue of the spooler, opened once for a printing run: its capabilities, whether it takes
// jobs, and handing it a finished PDF as one job.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/print/queue_info.h"

namespace platform::print {

// The job a document became: followed by its id on the queue it really went to, whatever name the
// printer was chosen by.
struct JobResult {
  int id = 0;         // the spooler's job id; 0 when the job was not taken
  std::string queue;  // the queue that took it ("queue", no instance)
  std::string error;  // why not
};

class PrintQueue {
 public:
  // The queue of that name ("queue" or "queue/instance"); nothing when the spooler knows none.
  static std::unique_ptr<PrintQueue> open(const std::string& name);
  // The queue of that name, else the first whose description equals the text; nothing when none.
  static std::unique_ptr<PrintQueue> find(const std::string& nameOrDescription);
  ~PrintQueue();
  PrintQueue(const PrintQueue&) = delete;
  PrintQueue& operator=(const PrintQueue&) = delete;

  const std::string& name() const { return name_; }
  // What the queue supports (read once); nothing when the spooler does not answer.
  std::optional<QueueInfo> capabilities() const;
  // Empty when the queue took jobs when it was opened or last asked (current()); otherwise why not.
  std::string accepting() const;
  // Asks the spooler whether the queue is still configured as when it was opened (the first call
  // notes how it is), and whether it takes jobs now; false when it changed or did not answer.
  bool current();
  // Sends the PDF read from the descriptor (from its start) as one job with the title (UTF-8) and
  // the options, in one request: the spooler makes the job only when the whole document has come, so
  // no half job prints.
  JobResult submitPdf(const std::string& title, int fd,
                      const std::vector<std::pair<std::string, std::string>>& options) const;

 private:
  PrintQueue() = default;
  struct Handles;
  std::string name_;
  std::unique_ptr<Handles> handles_;
  mutable std::optional<QueueInfo> info_;
  std::optional<int> configured_;  // printer-config-change-time when first asked
  std::optional<bool> accepting_;  // printer-is-accepting-jobs when last asked
};

}  // namespace platform::print
