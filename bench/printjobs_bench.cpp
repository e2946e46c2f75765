// Print jobs on the real service: a burst of 200 two-page print job files dropped into the scan
// folder at once, printed on a file: queue of a private spooler (each document handed over whole and
// followed until the spooler has printed it). Seconds until every job file is printed, pages per
// second, CPU seconds of the service. Prints figures; asserts nothing.
//
//   printjobs_bench [job files (default 200)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 200;
  tests::support::TestSpooler spooler;
  if (!spooler.ready() || !spooler.addPdfQueue("Bench")) {
    std::fprintf(stderr, "the private spooler did not start\n");
    return 1;
  }
  bench::ServiceRun service(KORVAN_PROGRAM, "printjobs",
                            "[SYSTEM]\r\nIDNR=0042\r\nDOUT=120\r\n[DRUCKER]\r\nGDI1=Bench\r\n", spooler.server());
  if (!service.start()) {
    std::fprintf(stderr, "the service did not start\n");
    return 1;
  }
  const fs::path data = service.data();

  // Two pages each: a page holds 69 lines. Written elsewhere, then renamed into place at once.
  const fs::path staging = service.staging();
  std::string text;
  for (int line = 1; line <= 100; ++line) {
    text += "Pos " + std::to_string(line) + "  Kopierpapier A4, 500 Blatt          " + std::to_string(line) +
            "      4,90\r\n";
  }
  for (int i = 0; i < files; ++i) {
    bench::write(staging / ("007P" + std::to_string(100000 + i)), "@@ NMR GDI1\r\n@@ BTR Rechnung " +
                                                                      std::to_string(i) + "\r\n@@ IDN 005" +
                                                                      std::to_string(1000000 + i) + "\r\n" + text);
  }
  const double cpuBefore = bench::cpuSecondsOf(service.pid());
  const auto start = Clock::now();
  service.dropStaged();
  const bool done =
      bench::waitFor([&] { return countOf(bench::read(data / "korvan.deb"), " DRUCK UNLOOK\r\n") >= files; },
                     std::chrono::seconds(1800));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = bench::cpuSecondsOf(service.pid()) - cpuBefore;
  const int kept = static_cast<int>(std::distance(fs::directory_iterator(data / "tmp"), fs::directory_iterator()));
  std::printf(
      "burst of %d two-page print job files: %s in %.2f s (%.1f pages/s, %.2f s a job file), "
      "service %.2f CPU s; %d files left in the scan folder\n",
      files, done ? "all printed" : "NOT all printed", seconds, 2.0 * files / seconds, seconds / files, cpu, kept);

  return done && kept == 0 ? 0 : 1;
}
