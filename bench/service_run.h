// What the benchmarks that run the real service share: small file helpers, the CPU time another
// process has used, and waiting for a condition.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/file/file.h"

namespace bench {

inline void write(const std::filesystem::path& path, const std::string& text) {
  platform::file::replace(path.string(), text);
}

// The file's bytes; empty when it is not there (yet).
inline std::string read(const std::filesystem::path& path) {
  return platform::file::readAll(path.string()).value_or(std::string());
}

// CPU seconds (user + system) the process has used so far.
inline double cpuSecondsOf(pid_t pid) {
  const std::string stat = read("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  unsigned long utime = 0;
  unsigned long stime = 0;
  // Fields after the name: state(3) ... utime(14) stime(15).
  std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

inline bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

}  // namespace bench
