#include "platform/print/print_queue.h"

#include <cups/cups.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/print/cups_handles.h"
#include "platform/print/printers.h"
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

// Writes size bytes of the file (read from where it stands) into the open request; empty when all
// went, else why not.
std::string sendDocument(http_t* http, int fd, off_t size) {
  char buffer[65536];
  for (off_t left = size; left > 0;) {
    const ssize_t n = ::read(fd, buffer, static_cast<size_t>(std::min<off_t>(left, sizeof buffer)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::strerror(errno);
    if (n == 0) return "the document ended early";
    if (cupsWriteRequestData(http, buffer, static_cast<size_t>(n)) != HTTP_STATUS_CONTINUE) return lastError();
    left -= n;
  }
  return {};
}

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

std::unique_ptr<PrintQueue> PrintQueue::find(const std::string& nameOrDescription) {
  std::unique_ptr<PrintQueue> queue = open(nameOrDescription);
  return queue ? std::move(queue) : open(findQueue(nameOrDescription));
}

PrintQueue::~PrintQueue() = default;

std::optional<QueueInfo> PrintQueue::capabilities() const {
  if (!info_ && handles_->info.get() != nullptr) {
    info_ = readQueueInfo(handles_->spooler.get(), name_, handles_->dest, handles_->info);
  }
  return info_;
}

std::string PrintQueue::accepting() const {
  const cups_dest_t* dest = handles_->dest.get();
  const char* value = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  const bool accepts = accepting_ ? *accepting_ : value == nullptr || std::strcmp(value, "false") != 0;
  return accepts ? std::string() : "printer " + name_ + " does not accept jobs";
}

bool PrintQueue::current() {
  const cups_dest_t* dest = handles_->dest.get();
  const char* uri = cupsGetOption("printer-uri-supported", dest->num_options, dest->options);
  SpoolerConnection& spooler = handles_->spooler;
  if (!spooler.usable()) spooler.reconnect();
  if (uri == nullptr || !spooler.connected()) return false;
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  static const char* const kAttributes[] = {"printer-config-change-time", "printer-is-accepting-jobs"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kAttributes);
  const IppMessage answer(cupsDoRequest(spooler.get(), request, "/"));
  ipp_attribute_t* changed = ippFindAttribute(answer.get(), "printer-config-change-time", IPP_TAG_INTEGER);
  ipp_attribute_t* accepting = ippFindAttribute(answer.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  if (answer.get() == nullptr || ippGetStatusCode(answer.get()) > IPP_STATUS_OK_CONFLICTING || changed == nullptr) {
    return false;
  }
  if (accepting != nullptr) accepting_ = ippGetBoolean(accepting, 0) != 0;
  if (!configured_) configured_ = ippGetInteger(changed, 0);
  return *configured_ == ippGetInteger(changed, 0);
}

JobResult PrintQueue::submitPdf(const std::string& title, int fd,
                                const std::vector<std::pair<std::string, std::string>>& options) const {
  JobResult result;
  const cups_dest_t* dest = handles_->dest.get();
  const char* uri = cupsGetOption("printer-uri-supported", dest->num_options, dest->options);
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  if (uri == nullptr || httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host,
                                        sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
    result.error = "job refused by " + name_ + ": the spooler gave no address for it";
    return result;
  }
  struct stat file {};
  if (::fstat(fd, &file) != 0) {
    result.error = "job on " + name_ + " failed: " + std::strerror(errno);
    return result;
  }
  // One request with the whole document: the spooler makes the job only once it has read all of it,
  // so a document cut short by a failure or a kill leaves no job behind.
  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  if (!title.empty()) ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, CUPS_FORMAT_PDF);
  const Options jobOptions(options);
  cupsEncodeOptions2(request, jobOptions.count(), jobOptions.get(), IPP_TAG_OPERATION);
  cupsEncodeOptions2(request, jobOptions.count(), jobOptions.get(), IPP_TAG_JOB);
  const IppMessage sent(request);
  const size_t length = ippLength(request) + static_cast<size_t>(file.st_size);

  // A request that did not reach the spooler whole made no job and is sent once more over a new
  // connection (the spooler may have closed the kept one just then); one whose answer is missing is
  // not, as the job may exist.
  for (int attempt = 1;; ++attempt) {
    SpoolerConnection& spooler = handles_->spooler;
    if (!spooler.usable()) spooler.reconnect();
    bool whole = false;
    std::string failure;
    if (!spooler.connected()) {
      failure = lastError();
    } else if (::lseek(fd, 0, SEEK_SET) != 0) {
      failure = std::strerror(errno);
    } else if (cupsSendRequest(spooler.get(), request, resource, length) != HTTP_STATUS_CONTINUE) {
      failure = lastError();
    } else {
      failure = sendDocument(spooler.get(), fd, file.st_size);
      whole = failure.empty();
    }
    if (whole) {
      const IppMessage answer(cupsGetResponse(spooler.get(), resource));
      ipp_attribute_t* id = ippFindAttribute(answer.get(), "job-id", IPP_TAG_INTEGER);
      if (answer.get() != nullptr && ippGetStatusCode(answer.get()) <= IPP_STATUS_OK_CONFLICTING && id != nullptr &&
          ippGetInteger(id, 0) > 0) {
        result.id = ippGetInteger(id, 0);
        result.queue = name_.substr(0, name_.find('/'));
        return result;
      }
      failure = lastError();
    }
    // A request cut short must not stay open (its rest would be read as the next job's), nor may an
    // answer that comes late.
    spooler.reconnect();
    if (whole || attempt == 2) {
      result.error = "job refused by " + name_ + ": " + failure;
      return result;
    }
  }
}

}  // namespace platform::print
