// The job service at work, on the real program: bursts of 1,000 and 4,000 fax and mail job files
// written into the scan folder one after the other with a plain open, write and close, as the office
// application prints them (seconds until every one is in the send journal, CPU seconds used), each on
// a fresh service; then the CPU time of the idle service over one minute. Prints figures; asserts
// nothing.
//
//   service_bench [idle seconds (default 60)] [burst sizes (default 1000 4000)]
//   (KORVAN_BENCH_PROGRAM=<another korvan> measures that one instead)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// Writes a file in place the way a plain writer does: create, write, close.
// CPU nanoseconds and voluntary context switches (wake-ups after a wait) of the live threads of a
// process, from /proc: finer than the clock ticks of cpuSecondsOf() for a process that does little.
struct ThreadTimes {
  double cpuSeconds = 0;
  long wakeUps = 0;
};

ThreadTimes threadTimesOf(pid_t pid) {
  ThreadTimes times;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    unsigned long long ns = 0;
    std::sscanf(bench::read(task.path() / "schedstat").c_str(), "%llu", &ns);
    times.cpuSeconds += static_cast<double>(ns) / 1e9;
    const std::string status = bench::read(task.path() / "status");
    const std::size_t at = status.find("\nvoluntary_ctxt_switches:");
    if (at != std::string::npos) {
      times.wakeUps += std::atol(status.c_str() + at + 26);
    }
  }
  return times;
}

bool writePlain(const fs::path& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return false;
  }
  const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  return ::close(fd) == 0 && written;
}

std::string jobText(int i) {
  static const std::string text = [] {
    std::string t;
    for (int line = 0; line < 40; ++line) {
      t += "Zeile " + std::to_string(line) + " eines Schreibens an den Kunden, mit etwas Text darin.\r\n";
    }
    return t;
  }();
  std::string content = "@@ NMR ";
  if (i % 2 == 0) {
    content.append("0221 ").append(std::to_string(100000 + i));
  } else {
    content.append("kunde").append(std::to_string(i)).append("@example.org");
  }
  content.append("\r\n@@ BTR Beleg ").append(std::to_string(i)).append("\r\n").append(text);
  return content;
}

// One burst of `files` job files on a fresh service; with idleSeconds > 0 the idle service is
// measured afterwards. False when the service did not start or not every file reached the journal.
bool burst(int files, int idleSeconds) {
  // Another build of the service may be measured with the same bench (a before and after).
  const char* other = std::getenv("KORVAN_BENCH_PROGRAM");
  bench::ServiceRun service(other != nullptr && *other != '\0' ? other : KORVAN_PROGRAM, "service",
                            "[SYSTEM]\r\nIDNR=0042\r\n[FAX]\r\nIDNR=1\r\n", "");
  if (!service.start()) {
    std::fprintf(stderr, "the service did not start\n");
    return false;
  }
  const fs::path data = service.data();
  fs::path journalFile;
  for (const auto& entry : fs::directory_iterator(data / "dat")) {
    if (entry.path().extension() == ".dbf") {
      journalFile = entry.path();
    }
  }
  std::vector<std::string> contents;
  contents.reserve(static_cast<size_t>(files));
  for (int i = 0; i < files; ++i) {
    contents.push_back(jobText(i));
  }
  const double cpuBefore = bench::cpuSecondsOf(service.pid());
  const auto start = Clock::now();
  bool written = true;
  for (int i = 0; i < files; ++i) {
    written =
        writePlain(data / "tmp" / ("F" + std::to_string(1000000 + i)), contents[static_cast<size_t>(i)]) && written;
  }
  const double writeSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  const bool done =
      written && bench::waitFor([&] { return journalRecords(journalFile) >= static_cast<unsigned>(files); },
                                std::chrono::seconds(600));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpuBurst = bench::cpuSecondsOf(service.pid()) - cpuBefore;
  std::printf("burst of %d fax and mail job files (written in %.2f s): %s in %.2f s, %.2f CPU s\n", files, writeSeconds,
              done ? "all in the journal" : "NOT all in the journal", seconds, cpuBurst);
  std::fflush(stdout);

  if (idleSeconds > 0) {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double idleBefore = bench::cpuSecondsOf(service.pid());
    const ThreadTimes threadsBefore = threadTimesOf(service.pid());
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double idleCpu = bench::cpuSecondsOf(service.pid()) - idleBefore;
    const ThreadTimes threadsAfter = threadTimesOf(service.pid());
    const double threadCpu = threadsAfter.cpuSeconds - threadsBefore.cpuSeconds;
    std::printf(
        "idle service over %d s: %.3f CPU s (%.3f%% of one core); its threads: %.4f CPU s (%.4f%%), %ld "
        "wake-ups\n",
        idleSeconds, idleCpu, 100.0 * idleCpu / idleSeconds, threadCpu, 100.0 * threadCpu / idleSeconds,
        threadsAfter.wakeUps - threadsBefore.wakeUps);
  }
  return done;
}

}  // namespace

int main(int argc, char** argv) {
  const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 60;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) {
    sizes.push_back(std::atoi(argv[i]));
  }
  if (sizes.empty()) {
    sizes = {1000, 4000};
  }
  bool ok = true;
  for (size_t i = 0; i < sizes.size(); ++i) {
    ok = burst(sizes[i], i + 1 == sizes.size() ? idleSeconds : 0) && ok;
  }
  return ok ? 0 : 1;
}
