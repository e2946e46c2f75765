#include "platform/print/print_queue.h"

#include <cups/cups.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/print/cups_handles.h"
#include "platform/print/spooler_connection.h"

namespace platform::print {
namespace {

std::string lastError() {
  const char* message = cupsLastErrorString();
  return message != nullptr ? message : "unknown error";
}

class Options {
 public:
  explicit Options(const std::vector<std::pair<std::string, std::string>>& options) {
    for (const auto& [name, value] : options) count_ = cupsAddOption(name.c_str(), value.c_str(), count_, &options_);
  }
  ~Options() { cupsFreeOptions(count_, options_); }
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
  int count() const { return count_; }
  cups_option_t* get() const { return options_; }

 private:
  int count_ = 0;
  cups_option_t* options_ = nullptr;
};

}  // namespace

// The queue's connection: its description and capabilities come over it, and its jobs, one after
// the other (a new connection for every job would cost more than sending a short document).
struct PrintQueue::Handles {
  explicit Handles(const std::string& name)
      : spooler(kSpoolerTimeout), dest(spooler.get(), name), info(spooler.get(), dest.get()) {}
  SpoolerConnection spooler;
  NamedDest dest;
  DestInfo info;
};

std::unique_ptr<PrintQueue> PrintQueue::open(const std::string& name) {
  if (name.empty()) return nullptr;
  std::unique_ptr<PrintQueue> queue(new PrintQueue());
  queue->name_ = name;
  queue->handles_ = std::make_unique<Handles>(name);
  if (queue->handles_->dest.get() == nullptr) return nullptr;
  return queue;
}

PrintQueue::~PrintQueue() = default;

std::optional<QueueInfo> PrintQueue::capabilities() const {
  if (handles_->info.get() == nullptr) return std::nullopt;
  return readQueueInfo(handles_->spooler.get(), name_, handles_->dest, handles_->info);
}

std::string PrintQueue::accepting() const {
  const cups_dest_t* dest = handles_->dest.get();
  const char* value = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  if (value != nullptr && std::strcmp(value, "false") == 0) return "printer " + name_ + " does not accept jobs";
  return {};
}

JobResult PrintQueue::submitPdf(const std::string& title, int fd,
                                const std::vector<std::pair<std::string, std::string>>& options) const {
  JobResult result;
  cups_dest_t* dest = handles_->dest.get();
  cups_dinfo_t* info = handles_->info.get();
  if (info == nullptr) {
    result.error = "job refused by " + name_ + ": " + lastError();
    return result;
  }
  // A connection the spooler closed while it was idle the library opens again itself; one that could
  // not be opened again after a failure is tried once more here.
  SpoolerConnection& spooler = handles_->spooler;
  if (!spooler.connected()) spooler.reconnect();
  if (!spooler.connected()) {
    result.error = "job refused by " + name_ + ": " + lastError();
    return result;
  }
  const Options jobOptions(options);
  int job = 0;
  if (cupsCreateDestJob(spooler.get(), dest, info, &job, title.c_str(), jobOptions.count(), jobOptions.get()) !=
          IPP_STATUS_OK ||
      job <= 0) {
    result.error = "job refused by " + name_ + ": " + lastError();
    // An answer that came late would otherwise be read as the next job's.
    spooler.reconnect();
    return result;
  }
  std::string failure;
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    failure = std::strerror(errno);
  } else if (cupsStartDestDocument(spooler.get(), dest, info, job, title.c_str(), CUPS_FORMAT_PDF, 0, nullptr, 1) !=
             HTTP_STATUS_CONTINUE) {
    failure = lastError();
  }
  char buffer[65536];
  while (failure.empty()) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = std::strerror(errno);
    if (n <= 0) break;
    if (cupsWriteRequestData(spooler.get(), buffer, static_cast<size_t>(n)) != HTTP_STATUS_CONTINUE)
      failure = lastError();
  }
  if (failure.empty()) {
    // Finishing also reads the spooler's answer to the whole document.
    if (cupsFinishDestDocument(spooler.get(), dest, info) == IPP_STATUS_OK) {
      result.id = job;
      return result;
    }
    failure = lastError();
  }
  // The connection closes with the document unfinished, so the spooler drops what it got of it; the
  // job itself is cancelled over a new connection, which the next job uses too.
  spooler.reconnect();
  if (spooler.connected()) cupsCancelDestJob(spooler.get(), dest, job);
  result.error = "job " + std::to_string(job) + " on " + name_ + " failed: " + failure;
  return result;
}

}  // namespace platform::print
