#include "platform/print/spool_job.h"

#include <cups/cups.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/print/cups_handles.h"

namespace platform::print {
namespace {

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

std::string lastError() {
  const char* message = cupsLastErrorString();
  return message != nullptr ? message : "unknown error";
}

}  // namespace

std::string queueAccepting(const std::string& queue) {
  const NamedDest dest(queue);
  if (dest.get() == nullptr) return "printer " + queue + " not found";
  const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest.get()->num_options, dest.get()->options);
  if (accepting != nullptr && std::strcmp(accepting, "false") == 0) return "printer " + queue + " does not accept jobs";
  return {};
}

JobResult submitPdf(const std::string& queue, const std::string& title, int fd,
                    const std::vector<std::pair<std::string, std::string>>& options) {
  JobResult result;
  const NamedDest dest(queue);
  if (dest.get() == nullptr) {
    result.error = "printer " + queue + " not found";
    return result;
  }
  const DestInfo info(dest.get());
  if (info.get() == nullptr) {
    result.error = "printer " + queue + ": " + lastError();
    return result;
  }
  const Options jobOptions(options);
  int job = 0;
  if (cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest.get(), info.get(), &job, title.c_str(), jobOptions.count(),
                        jobOptions.get()) != IPP_STATUS_OK ||
      job <= 0) {
    result.error = "job refused by " + queue + ": " + lastError();
    return result;
  }
  bool sent = cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest.get(), info.get(), job, title.c_str(), CUPS_FORMAT_PDF,
                                    0, nullptr, 1) == HTTP_STATUS_CONTINUE;
  std::string failure = sent ? std::string() : lastError();
  if (sent && ::lseek(fd, 0, SEEK_SET) != 0) {
    sent = false;
    failure = std::strerror(errno);
  }
  char buffer[65536];
  while (sent) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = std::strerror(errno);
      sent = false;
      break;
    }
    if (n == 0) break;
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, buffer, static_cast<std::size_t>(n)) != HTTP_STATUS_CONTINUE) {
      failure = lastError();
      sent = false;
    }
  }
  if (sent) {
    // Finishing also reads the spooler's answer to the whole request.
    if (cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest.get(), info.get()) == IPP_STATUS_OK) {
      result.id = job;
      return result;
    }
    failure = lastError();
  } else {
    cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest.get(), info.get());
  }
  cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest.get(), job);
  result.error = "job " + std::to_string(job) + " on " + queue + " failed: " + failure;
  return result;
}

}  // namespace platform::print
