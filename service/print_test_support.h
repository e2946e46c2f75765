// The print tests' spooler: one private cupsd for the whole test program with PDF queues whose jobs
// keep their documents, and what the tests read back from it: the jobs of a queue with their
// attributes, the PDF each job carried, its text (pdftotext) and its bar codes (pdftoppm, zbarimg).
// For tests only.
#pragma once

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/missing_peer.h"
#include "tests/support/pdf_reader.h"
#include "tests/support/spooler.h"

namespace service::testing {

using tests::support::barcodes;
using tests::support::pageTexts;
using tests::support::TestSpooler;

// Owns the spooler and stops it when the test program's tests have ended (before the threads'
// own state goes).
class SpoolerEnvironment : public ::testing::Environment {
 public:
  SpoolerEnvironment() : spooler_(std::make_unique<TestSpooler>()) {
    ::setenv("CUPS_SERVER", spooler_->server().c_str(), 1);
    cupsSetServer(spooler_->server().c_str());
  }
  void TearDown() override { spooler_.reset(); }
  TestSpooler& spooler() { return *spooler_; }

 private:
  std::unique_ptr<TestSpooler> spooler_;
};

// The spooler, started at the first use; CUPS_SERVER points at it from then on.
inline TestSpooler& spooler() {
  static SpoolerEnvironment* environment =
      static_cast<SpoolerEnvironment*>(::testing::AddGlobalTestEnvironment(new SpoolerEnvironment()));
  return environment->spooler();
}

// Why the print tests cannot run here ("" when they can).
inline std::string spoolerMissing() {
  for (const char* program : {"/usr/sbin/cupsd", "/usr/bin/pdftotext", "/usr/bin/pdftoppm", "/usr/bin/zbarimg"}) {
    if (!std::filesystem::exists(program)) {
      return std::string(program) + " is not installed";
    }
  }
  return spooler().ready() ? "" : "the private cupsd did not start";
}

// A PDF queue (optionally with a description) whose jobs the tests read back.
inline void addQueue(const std::string& name, const std::string& description = {}) {
  ASSERT_TRUE(spooler().addPdfQueue(name, description)) << name;
}

struct SpooledJob {
  int id = 0;
  std::string title;
  int state = 0;
  std::string attributes;  // "name=value" lines
  std::string document;    // the PDF the job carried

  bool has(const std::string& attribute) const { return attributes.find(attribute) != std::string::npos; }
};

inline std::string jobAttributes(int id) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  char uri[256];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/jobs/%d", id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  std::string out;
  for (ipp_attribute_t* a = response != nullptr ? ippFirstAttribute(response) : nullptr; a != nullptr;
       a = ippNextAttribute(response)) {
    if (ippGetName(a) == nullptr) {
      continue;
    }
    char value[4096];
    ippAttributeString(a, value, sizeof value);
    out += std::string(ippGetName(a)) + "=" + value + "\n";
  }
  ippDelete(response);
  return out;
}

// The jobs of a queue in the order they came, once the spooler has finished them.
inline std::vector<SpooledJob> spooledJobs(const std::string& queue) {
  EXPECT_TRUE(spooler().waitIdle());
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  std::vector<SpooledJob> out;
  const std::string root = std::filesystem::path(spooler().output(queue)).parent_path().parent_path().string();
  for (int i = 0; i < count; ++i) {
    char document[64];
    std::snprintf(document, sizeof document, "/spool/d%05d-001", jobs[i].id);
    out.push_back({jobs[i].id, jobs[i].title != nullptr ? jobs[i].title : "", static_cast<int>(jobs[i].state),
                   jobAttributes(jobs[i].id), root + document});
  }
  cupsFreeJobs(count, jobs);
  std::sort(out.begin(), out.end(), [](const SpooledJob& a, const SpooledJob& b) { return a.id < b.id; });
  return out;
}

}  // namespace service::testing
