#include "service/spool_jobs.h"

#include <cups/cups.h>

#include <algorithm>

#include "common/codepage.h"
#include "platform/thread/thread.h"
#include "service/log.h"

namespace service {
namespace {

using namespace std::chrono_literals;

// A connection of its own to the spooler, whose every wait ends after the time-out: a spooler that
// hangs never holds the print thread beyond it.
class Connection {
 public:
  Connection()
      : http_(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                           static_cast<int>(std::chrono::milliseconds(SpoolJobs::kRequestTimeout).count()), nullptr)) {
    if (http_ != nullptr) {
      httpSetTimeout(http_, static_cast<double>(SpoolJobs::kRequestTimeout.count()), nullptr, nullptr);
    }
  }
  ~Connection() {
    if (http_ != nullptr) {
      httpClose(http_);
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  http_t* get() const { return http_; }

 private:
  http_t* http_;
};

std::string queueOf(const std::string& printer) { return printer.substr(0, printer.find('/')); }

// A job the spooler no longer knows: it ended and went (a spooler that keeps no job history).
constexpr int kJobGone = -1;

// The job's state; kJobGone when the spooler no longer knows it, 0 when it does not answer.
int jobState(int id) {
  const Connection http;
  if (http.get() == nullptr) {
    return 0;
  }
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  char uri[256];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/jobs/%d", id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
  ipp_t* response = cupsDoRequest(http.get(), request, "/");
  int state = cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? kJobGone : 0;
  if (response != nullptr) {
    if (ipp_attribute_t* attr = ippFindAttribute(response, "job-state", IPP_TAG_ENUM); attr != nullptr) {
      state = ippGetInteger(attr, 0);
    }
    ippDelete(response);
  }
  return state;
}

bool ended(int state) { return state >= IPP_JSTATE_CANCELED; }

}  // namespace

SpoolJobs::SpoolJobs(const ServiceState& state) : state_(state) {}

int SpoolJobs::newestJob(const std::string& queue, const std::string& title, int after) const {
  const Connection http;
  if (http.get() == nullptr) {
    return 0;
  }
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(http.get(), &jobs, queue.c_str(), 1, CUPS_WHICHJOBS_ALL);
  int newest = 0;
  for (int i = 0; i < count; ++i) {
    if (jobs[i].id > after && jobs[i].id > newest &&
        (title.empty() || (jobs[i].title != nullptr && title == jobs[i].title))) {
      newest = jobs[i].id;
    }
  }
  cupsFreeJobs(count, jobs);
  return newest;
}

void SpoolJobs::expect(const std::string& queue, const std::string& title) {
  queue_ = queueOf(queue);
  title_ = common::cp850ToUtf8(title);
  newest_ = newestJob(queue_, "", 0);
  expecting_ = true;
}

SpoolEnd SpoolJobs::follow(bool taken) {
  expecting_ = false;
  if (!taken) {
    return SpoolEnd::kFailed;
  }
  // The job the document became: the newest of ours on the queue with its title.
  Job job{queue_, newestJob(queue_, title_, newest_), false};
  if (job.id == 0) {
    return SpoolEnd::kHandedOver;  // taken, and no longer listed
  }
  jobs_.push_back(job);
  DEBBUCH(state_, "DRUCK JOB " + job.queue + "-" + std::to_string(job.id));
  const auto end = std::chrono::steady_clock::now() + kJobWait;
  auto pause = 20ms;
  while (true) {
    const int state = jobState(job.id);
    if (state == kJobGone) {
      jobs_.back().ended = true;
      return SpoolEnd::kPrinted;
    }
    if (ended(state)) {
      jobs_.back().ended = true;
      if (state == IPP_JSTATE_COMPLETED) {
        return SpoolEnd::kPrinted;
      }
      DEBBUCH(state_, "DRUCK JOB " + job.queue + "-" + std::to_string(job.id) +
                          (state == IPP_JSTATE_ABORTED ? " ABGEBROCHEN" : " STORNIERT"));
      return SpoolEnd::kFailed;
    }
    if (std::chrono::steady_clock::now() >= end) {
      return SpoolEnd::kHandedOver;
    }
    platform::thread::sleepFor(pause);  // a wait point: the watchdog ends the print here
    pause = std::min<std::chrono::milliseconds>(pause * 2, 200ms);
  }
}

void SpoolJobs::cancelOpen() {
  if (expecting_) {
    // Ended while the document went over: the job it may have become.
    expecting_ = false;
    if (const int id = newestJob(queue_, title_, newest_); id != 0) {
      jobs_.push_back({queue_, id, false});
    }
  }
  std::vector<std::string> traces;
  for (Job& job : jobs_) {
    if (job.ended) {
      continue;
    }
    job.ended = true;
    const Connection http;
    const ipp_status_t status = http.get() != nullptr ? cupsCancelJob2(http.get(), job.queue.c_str(), job.id, 0)
                                                      : IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    traces.push_back("DRUCK CANCEL " + job.queue + "-" + std::to_string(job.id) +
                     (status <= IPP_STATUS_OK_CONFLICTING ? "" : " ERROR"));
  }
  for (const std::string& line : traces) {
    DEBBUCH(state_, line);
  }
}

}  // namespace service
