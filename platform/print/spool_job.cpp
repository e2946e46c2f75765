/*
 * Asks the spooler about print jobs over a SpoolerConnection: one job's state by id, a queue's
 * jobs, and cancelling a job. Each call first checks the connection and its arguments, then sends
 * one IPP request or job query. No response is reported as no answer, kept apart from a job state
 * or a refusal.
 */
#include "platform/print/spool_job.h"

#include <cups/cups.h>

#include <algorithm>

#include "platform/print/cups_handles.h"

namespace platform::print {
namespace {

class JobList {
 public:
  // Fetches this user's jobs of the queue (myjobs 1), finished ones included; the destructor frees
  // the list only when the count is positive.
  JobList(http_t* http, const std::string& queue)
      : count_(cupsGetJobs2(http, &jobs_, queue.c_str(), 1, CUPS_WHICHJOBS_ALL)) {}
  ~JobList() {
    if (count_ > 0) cupsFreeJobs(count_, jobs_);
  }
  JobList(const JobList&) = delete;
  JobList& operator=(const JobList&) = delete;
  int count() const { return count_; }  // -1 on failure
  const cups_job_t& operator[](int i) const { return jobs_[i]; }

 private:
  cups_job_t* jobs_ = nullptr;
  int count_;
};

// IPP job states map one to one; any other value counts as no answer.
SpoolJobState fromIpp(int state) {
  switch (state) {
    case IPP_JSTATE_PENDING: return SpoolJobState::kPending;
    case IPP_JSTATE_HELD: return SpoolJobState::kHeld;
    case IPP_JSTATE_PROCESSING: return SpoolJobState::kProcessing;
    case IPP_JSTATE_STOPPED: return SpoolJobState::kStopped;
    case IPP_JSTATE_CANCELED: return SpoolJobState::kCanceled;
    case IPP_JSTATE_ABORTED: return SpoolJobState::kAborted;
    case IPP_JSTATE_COMPLETED: return SpoolJobState::kCompleted;
    default: return SpoolJobState::kNoAnswer;
  }
}

}  // namespace

bool jobEnded(SpoolJobState state) {
  return state == SpoolJobState::kCanceled || state == SpoolJobState::kAborted || state == SpoolJobState::kCompleted;
}

SpoolJobState jobState(SpoolerConnection& spooler, int id) {
  if (!spooler.connected() || id <= 0) return SpoolJobState::kNoAnswer;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  char uri[HTTP_MAX_URI];
  // The job is addressed by its job-uri on localhost at the library's IPP port, and only job-state
  // is requested.
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/jobs/%d", id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
  const IppMessage response(cupsDoRequest(spooler.get(), request, "/"));  // takes the request
  if (response.get() == nullptr) return SpoolJobState::kNoAnswer;
  // Not found means the spooler no longer knows the job, reported as gone; a response without
  // job-state is no answer.
  if (ippGetStatusCode(response.get()) == IPP_STATUS_ERROR_NOT_FOUND) return SpoolJobState::kGone;
  ipp_attribute_t* attr = ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
  return attr != nullptr ? fromIpp(ippGetInteger(attr, 0)) : SpoolJobState::kNoAnswer;
}

std::optional<std::vector<SpoolJobEntry>> queueJobs(SpoolerConnection& spooler, const std::string& queue) {
  if (!spooler.connected() || queue.empty()) return std::nullopt;
  const JobList jobs(spooler.get(), queue);
  if (jobs.count() < 0) return std::nullopt;
  std::vector<SpoolJobEntry> entries;
  for (int i = 0; i < jobs.count(); ++i) {
    // A job without a title gets an empty one.
    entries.push_back({jobs[i].id, jobs[i].title != nullptr ? jobs[i].title : ""});
  }
  // Ordered by id, highest first, whatever order the library returned.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.id > b.id; });
  return entries;
}

CancelResult cancelJob(SpoolerConnection& spooler, const std::string& queue, int id) {
  if (!spooler.connected()) return CancelResult::kNoAnswer;
  // An empty queue or a non-positive id is refused without sending a request.
  if (queue.empty() || id <= 0) return CancelResult::kRefused;
  ipp_t* request = ippNewRequest(IPP_OP_CANCEL_JOB);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   queue.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  const IppMessage response(cupsDoRequest(spooler.get(), request, "/jobs/"));
  if (response.get() == nullptr) return CancelResult::kNoAnswer;
  // Any status up to successful-ok-conflicting-attributes counts as cancelled; an error status is
  // a refusal.
  return ippGetStatusCode(response.get()) <= IPP_STATUS_OK_CONFLICTING ? CancelResult::kCancelled
                                                                       : CancelResult::kRefused;
}

}  // namespace platform::print
