// The job service at work, on the real program: a burst of 1,000 fax and mail job files dropped into
// the scan folder at once (seconds until every one is in the send journal, CPU seconds used), then
// the CPU time of the idle service over one minute. Prints figures; asserts nothing.
//
//   service_bench [idle seconds (default 60)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "bench/service_run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Records in a DBF file from its header (bytes 4 to 7), 0 when it is not there yet.
unsigned journalRecords(const fs::path& path) {
  const std::string head = bench::read(path).substr(0, 8);
  if (head.size() < 8) {
    return 0;
  }
  const auto* b = reinterpret_cast<const unsigned char*>(head.data());
  return b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<unsigned>(b[7]) << 24);
}

}  // namespace

int main(int argc, char** argv) {
  const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 60;
  bench::ServiceRun service(KORVAN_PROGRAM, "service", "[SYSTEM]\r\nIDNR=0042\r\n[FAX]\r\nIDNR=1\r\n", "");
  if (!service.start()) {
    std::fprintf(stderr, "the service did not start\n");
    return 1;
  }
  const fs::path data = service.data();

  // The burst: written under other names, then renamed at once into place.
  constexpr int kFiles = 1000;
  const fs::path staging = service.staging();
  std::string text;
  for (int line = 0; line < 40; ++line) {
    text += "Zeile " + std::to_string(line) + " eines Schreibens an den Kunden, mit etwas Text darin.\r\n";
  }
  for (int i = 0; i < kFiles; ++i) {
    std::string content = "@@ NMR ";
    if (i % 2 == 0) {
      content.append("0221 ").append(std::to_string(100000 + i));
    } else {
      content.append("kunde").append(std::to_string(i)).append("@example.org");
    }
    content.append("\r\n@@ BTR Beleg ").append(std::to_string(i)).append("\r\n").append(text);
    std::string name = "F";
    name.append(std::to_string(1000000 + i));
    bench::write(staging / name, content);
  }
  const double cpuBefore = bench::cpuSecondsOf(service.pid());
  const auto start = Clock::now();
  service.dropStaged();
  fs::path journalFile;
  for (const auto& entry : fs::directory_iterator(data / "dat")) {
    if (entry.path().extension() == ".dbf") {
      journalFile = entry.path();
    }
  }
  const bool done = bench::waitFor([&] { return journalRecords(journalFile) >= kFiles; }, std::chrono::seconds(600));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpuBurst = bench::cpuSecondsOf(service.pid()) - cpuBefore;
  std::printf("burst of %d fax and mail job files: %s in %.2f s, %.2f CPU s\n", kFiles,
              done ? "all in the journal" : "NOT all in the journal", seconds, cpuBurst);

  std::this_thread::sleep_for(std::chrono::seconds(5));
  const double idleBefore = bench::cpuSecondsOf(service.pid());
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const double idleCpu = bench::cpuSecondsOf(service.pid()) - idleBefore;
  std::printf("idle service over %d s: %.3f CPU s (%.3f%% of one core)\n", idleSeconds, idleCpu,
              100.0 * idleCpu / idleSeconds);

  return done ? 0 : 1;
}
