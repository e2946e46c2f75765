// Handing a finished document to the spooler as one job.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform::print {

struct JobResult {
  int id = 0;          // the spooler's job id; 0 when the job was not taken
  std::string error;   // why not
};

// Sends the PDF read from the descriptor (from its start) to the queue as one job with the title
// (UTF-8) and the options. The job is created, its one document sent and closed; a failure on the way
// cancels what the spooler already holds, so no half job is printed.
JobResult submitPdf(const std::string& queue, const std::string& title, int fd,
                    const std::vector<std::pair<std::string, std::string>>& options);

// Whether the queue exists and accepts jobs; empty when it does, otherwise why not.
std::string queueAccepting(const std::string& queue);

}  // namespace platform::print
