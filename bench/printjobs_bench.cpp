// Print jobs on the real service: a burst of 200 two-page print job files dropped into the scan
// folder at once, printed on a file: queue of a private spooler (each document handed over whole and
// followed until the spooler has printed it). Beside it the floor: a bare Print-Job client that draws
// the same two pages with cairo and hands each document to the spooler over one kept connection,
// timed until the spooler has printed them all. Both once on a queue without history and once on a
// queue whose history holds 2,000 finished jobs (a spooler that keeps its job history, as CUPS does
// by default). And the same client waiting for each job's end before it draws the next, the floor of a
// print that must know how its job ended before it deletes the job file. Seconds until every job is
// printed, printed pages per second, the service's pages per second as a share of each client's, CPU
// seconds of the service. Prints figures; asserts nothing.
//
//   printjobs_bench [job files (default 200)] [finished jobs in the history (default 2000)]
//   (KORVAN_BENCH_BEFORE=<another korvan> runs the same bursts through that build too, each right
//   before this build's, for a before and after on the same spooler in one run)
#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/service_run.h"
#include "tests/support/spooler.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// The text of every job file: 100 lines, two pages of 69 lines at most.
std::vector<std::string> jobLines() {
  std::vector<std::string> lines;
  for (int line = 1; line <= 100; ++line) {
    lines.push_back("Pos " + std::to_string(line) + "  Kopierpapier A4, 500 Blatt          " + std::to_string(line) +
                    "      4,90");
  }
  return lines;
}

cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The job's two pages drawn straight onto a cairo PDF surface in memory: 69 lines on the first page,
// the rest on the second, in the fixed-pitch face the service prints with.
std::string drawJob(const std::vector<std::string>& lines, int number) {
  std::string pdf;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendTo, &pdf, 595.28, 841.89);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "Liberation Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 12);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == 69) cairo_show_page(cr);
    const double row = static_cast<double>(i % 69);
    cairo_move_to(cr, 12, 12 + row * 818.0 / 70 + 10);
    cairo_show_text(cr, (lines[i] + " " + std::to_string(number)).c_str());
  }
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return pdf;
}

// A bare client: one Print-Job request per document over one kept connection, no job attributes.
class BareClient {
 public:
  BareClient()
      : http_(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000,
                           nullptr)) {}
  ~BareClient() {
    if (http_ != nullptr) httpClose(http_);
  }
  BareClient(const BareClient&) = delete;
  BareClient& operator=(const BareClient&) = delete;

  // The job's id; 0 when it was not taken.
  int submit(const std::string& queue, const std::string& title, const std::string& pdf) {
    const std::string resource = "/printers/" + queue;
    const std::string uri = "ipp://localhost" + resource;
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "application/pdf");
    bool ok =
        http_ != nullptr &&
        cupsSendRequest(http_, request, resource.c_str(), ippLength(request) + pdf.size()) == HTTP_STATUS_CONTINUE &&
        cupsWriteRequestData(http_, pdf.data(), pdf.size()) == HTTP_STATUS_CONTINUE;
    ipp_t* answer = ok ? cupsGetResponse(http_, resource.c_str()) : nullptr;
    ok = answer != nullptr && ippGetStatusCode(answer) <= IPP_STATUS_OK_CONFLICTING;
    ipp_attribute_t* id = ok ? ippFindAttribute(answer, "job-id", IPP_TAG_INTEGER) : nullptr;
    const int job = id != nullptr ? ippGetInteger(id, 0) : 0;
    ippDelete(answer);
    ippDelete(request);
    if (job == 0) std::fprintf(stderr, "printjobs_bench: the bare job failed: %s\n", cupsLastErrorString());
    return job;
  }

  // Waits until the spooler has done with the job (asking for its state every millisecond); false
  // when it did not complete.
  bool waitEnded(int id) {
    char uri[64];
    std::snprintf(uri, sizeof uri, "ipp://localhost/jobs/%d", id);
    while (true) {
      ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
      ipp_t* answer = cupsDoRequest(http_, request, "/");
      ipp_attribute_t* state = ippFindAttribute(answer, "job-state", IPP_TAG_ENUM);
      const int value = state != nullptr ? ippGetInteger(state, 0) : 0;
      ippDelete(answer);
      if (value == 0 || value >= IPP_JSTATE_CANCELED) return value == IPP_JSTATE_COMPLETED;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  http_t* http_;
};

// The bare client: each document drawn and handed over, timed until the spooler has printed all.
// With serial, each job is waited for before the next is drawn, as a print that must know how its
// job ended before it deletes its job file does: the floor of any such print.
double bareRun(const tests::support::TestSpooler& spooler, const std::string& queue, int files, bool serial) {
  const std::vector<std::string> lines = jobLines();
  BareClient client;
  const auto start = Clock::now();
  for (int i = 0; i < files; ++i) {
    const int id = client.submit(queue, "Rechnung " + std::to_string(i), drawJob(lines, i));
    if (id == 0 || (serial && !client.waitEnded(id))) return 0;
  }
  if (!spooler.waitIdle(std::chrono::seconds(1800))) return 0;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The queue's history: that many small finished jobs.
bool fillHistory(const tests::support::TestSpooler& spooler, const std::string& queue, int jobs) {
  const std::string pdf = drawJob({"history"}, 0);
  BareClient client;
  for (int i = 0; i < jobs; ++i) {
    if (!client.submit(queue, "Alt " + std::to_string(i), pdf)) return false;
  }
  return spooler.waitIdle(std::chrono::seconds(1800));
}

struct ServiceBurst {
  bool done = false;
  double seconds = 0;
  double cpu = 0;
  int kept = 0;
};

// Job files for destination GDI<digit> written aside and dropped into the scan folder at once; timed
// until the service has printed every one.
ServiceBurst serviceRun(const bench::ServiceRun& service, char digit, int files, int printedBefore) {
  const fs::path data = service.data();
  const fs::path staging = service.staging();
  std::string text;
  for (const std::string& line : jobLines()) text += line + "\r\n";
  for (int i = 0; i < files; ++i) {
    bench::write(staging / ("007" + std::string(1, digit) + std::to_string(100000 + i)),
                 std::string("@@ NMR GDI") + digit + "\r\n@@ BTR Rechnung " + std::to_string(i) + "\r\n@@ IDN 005" +
                     std::to_string(1000000 + i) + "\r\n" + text);
  }
  ServiceBurst burst;
  const double cpuBefore = bench::cpuSecondsOf(service.pid());
  const auto start = Clock::now();
  service.dropStaged();
  burst.done = bench::waitFor(
      [&] { return countOf(bench::read(data / "korvan.deb"), " DRUCK UNLOOK\r\n") >= printedBefore + files; },
      std::chrono::seconds(1800));
  burst.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  burst.cpu = bench::cpuSecondsOf(service.pid()) - cpuBefore;
  burst.kept = static_cast<int>(std::distance(fs::directory_iterator(data / "tmp"), fs::directory_iterator()));
  return burst;
}

void serviceLine(const char* label, int files, const ServiceBurst& burst) {
  std::printf("  %-32s %s in %6.2f s, %6.1f pages/s (%.3f s a job file, %.2f CPU s, %d files left)\n", label,
              burst.done ? "all printed    " : "NOT all printed", burst.seconds, 2.0 * files / burst.seconds,
              burst.seconds / files, burst.cpu, burst.kept);
}

// The service's figures beside both clients', and beside the build before when one ran.
void report(const std::string& queue, int files, const ServiceBurst& burst, const std::optional<ServiceBurst>& before,
            double bare, double serial) {
  const double pages = 2.0 * files;
  std::printf("%s:\n", queue.c_str());
  serviceLine("service", files, burst);
  if (before) serviceLine("service, build before", files, *before);
  std::printf("  bare Print-Job client            printed in %6.2f s, %6.1f pages/s; service/bare %.2f", bare,
              bare > 0 ? pages / bare : 0, bare > 0 ? bare / burst.seconds : 0);
  if (before) std::printf(" (before %.2f)", bare > 0 ? bare / before->seconds : 0);
  std::printf("\n  bare client, each job waited for printed in %6.2f s, %6.1f pages/s; service/this %.2f", serial,
              serial > 0 ? pages / serial : 0, serial > 0 ? serial / burst.seconds : 0);
  if (before) std::printf(" (before %.2f)", serial > 0 ? serial / before->seconds : 0);
  std::printf("\n");
  if (before) std::printf("  service before/after %.2f\n", before->seconds / burst.seconds);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 200;
  const int history = argc > 2 ? std::atoi(argv[2]) : 2000;
  tests::support::TestSpooler spooler;
  if (!spooler.ready() || !spooler.addPdfQueue("Bench") || !spooler.addPdfQueue("Bare") ||
      !spooler.addPdfQueue("Serial") || !spooler.addPdfQueue("History")) {
    std::fprintf(stderr, "the private spooler did not start\n");
    return 1;
  }
  const std::string settings = "[SYSTEM]\r\nIDNR=0042\r\nDOUT=120\r\n[DRUCKER]\r\nGDI1=Bench\r\nGDI2=History\r\n";
  bench::ServiceRun service(KORVAN_PROGRAM, "printjobs", settings, spooler.server());
  if (!service.start()) {
    std::fprintf(stderr, "the service did not start\n");
    return 1;
  }
  // The build before, on a new queue of its own and on the same queue with the history.
  const char* beforeProgram = std::getenv("KORVAN_BENCH_BEFORE");
  std::optional<bench::ServiceRun> before;
  if (beforeProgram != nullptr && *beforeProgram != '\0') {
    before.emplace(beforeProgram, "printjobs-before",
                   "[SYSTEM]\r\nIDNR=0042\r\nDOUT=120\r\n[DRUCKER]\r\nGDI1=Before\r\nGDI2=History\r\n",
                   spooler.server());
    if (!spooler.addPdfQueue("Before") || !before->start()) {
      std::fprintf(stderr, "the service before did not start\n");
      return 1;
    }
  }
  std::printf("burst of %d two-page print job files\n", files);
  if (before) std::printf("build before: %s\n", beforeProgram);

  // A queue without history: the service on one, the bare client on another.
  std::optional<ServiceBurst> freshBefore;
  if (before) freshBefore = serviceRun(*before, '1', files, 0);
  const ServiceBurst fresh = serviceRun(service, '1', files, 0);
  const double freshBare = bareRun(spooler, "Bare", files, false);
  report("new queue", files, fresh, freshBefore, freshBare, bareRun(spooler, "Serial", files, true));

  // One queue with the finished jobs of the past: the service's burst, then the bare client's.
  if (!fillHistory(spooler, "History", history)) {
    std::fprintf(stderr, "the history was not filled\n");
    return 1;
  }
  std::optional<ServiceBurst> oldBefore;
  if (before) oldBefore = serviceRun(*before, '2', files, files);
  const ServiceBurst old = serviceRun(service, '2', files, files);
  const double oldBare = bareRun(spooler, "History", files, false);
  report("queue with " + std::to_string(history) + " finished jobs", files, old, oldBefore, oldBare,
         bareRun(spooler, "History", files, true));

  const auto whole = [](const std::optional<ServiceBurst>& burst) {
    return !burst || (burst->done && burst->kept == 0);
  };
  return whole(fresh) && whole(old) && whole(freshBefore) && whole(oldBefore) ? 0 : 1;
}
