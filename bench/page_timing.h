// Timing of the invoice benchmarks: a writer of one two-page document run again and again in a
// child process of its own (so that its peak memory is its own), with pages per second, CPU per page
// and peak memory printed.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace bench {

inline double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs write() for the time after one warm-up run. With settle (waiting until what was handed on is
// done, such as a spooler's jobs), both rates are printed: handed over, and done.
inline void measurePages(const char* name, double seconds, const std::function<void()>& write,
                         const std::function<void()>& settle = {}) {
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    write();  // warm-up: fonts, pictures, connections
    if (settle) settle();
    int documents = 0;
    const double cpuStart = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    do {
      write();
      ++documents;
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
    const double handed = elapsed;
    if (settle) {
      settle();
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double cpu = cpuSeconds() - cpuStart;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-24s %8.1f pages/s%s", name, 2 * documents / handed, settle ? " handed over" : "");
    if (settle) std::printf(", %6.1f pages/s printed", 2 * documents / elapsed);
    std::printf(", %6.3f ms CPU/page, peak %6.1f MB\n", 1000 * cpu / (2 * documents), usage.ru_maxrss / 1024.0);
    std::fflush(stdout);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
}

}  // namespace bench
