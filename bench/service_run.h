// What the benchmarks that run the real service share: small file helpers, the CPU time another
// process has used, waiting for a condition, and the service started in a temporary installation.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/file/file.h"
#include "platform/process/process.h"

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

// The real service in a temporary installation of its own: <root>/prog/korvan, the data folder
// <root>/data with the scan folder tmp and the journal folder dat, a telmic that does nothing, its own
// lock folder. Stopped and removed when this ends.
class ServiceRun {
 public:
  // `name` goes into the temporary folder's name; `settings` is data/korvan.ini; `spooler` the
  // CUPS_SERVER the service talks to (empty: a socket that is not there).
  ServiceRun(const std::string& program, const std::string& name, const std::string& settings,
             const std::string& spooler) {
    std::string folder = "/tmp/korvan-" + name + "-bench-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) return;
    root_ = folder;
    const std::filesystem::path prog = root_ / "prog";
    for (const std::filesystem::path& f : {prog, data() / "tmp", data() / "dat", data() / "sys", root_ / "locks"}) {
      std::filesystem::create_directories(f);
    }
    std::filesystem::copy_file(program, prog / "korvan");
    std::filesystem::copy_file(program, data() / "korvan");
    write(prog / "korvan.ini", "[SYSTEM]\r\nPATH=" + data().string() + "\r\n");
    write(data() / "korvan.ini", settings);
    write(data() / "sys" / "telmic", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(data() / "sys" / "telmic", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    ::setenv("KORVAN_LOCKDIR", (root_ / "locks").c_str(), 1);
    ::setenv("KORVAN_STOP_COMMAND", "true", 1);
    ::setenv("CUPS_SERVER", spooler.empty() ? (root_ / "no-spooler.sock").c_str() : spooler.c_str(), 1);
    ::unsetenv("KORVAN_FAKE_CLOCK");
  }
  ~ServiceRun() {
    if (child_.started()) {
      ::kill(child_.pid(), SIGTERM);
      child_.waitFor(std::chrono::seconds(60));
    }
    std::error_code error;
    if (!root_.empty()) std::filesystem::remove_all(root_, error);
  }
  ServiceRun(const ServiceRun&) = delete;
  ServiceRun& operator=(const ServiceRun&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data() const { return root_ / "data"; }
  pid_t pid() const { return child_.pid(); }

  // Starts the service and waits until it has logged its start and settled; false when it did not start.
  bool start() {
    if (root_.empty()) return false;
    platform::process::StartOptions options;
    options.workingFolder = root_.string();
    child_ = platform::process::Child::start({(root_ / "prog" / "korvan").string()}, options);
    if (!child_.started() || !waitFor([&] { return read(data() / "korvan.log").find("START") != std::string::npos; },
                                      std::chrono::seconds(60))) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return true;
  }

  // Where a burst is written before it is dropped into the scan folder at once.
  std::filesystem::path staging() const {
    std::filesystem::create_directories(root_ / "staging");
    return root_ / "staging";
  }
  void dropStaged() const {
    for (const auto& entry : std::filesystem::directory_iterator(staging())) {
      std::filesystem::rename(entry.path(), data() / "tmp" / entry.path().filename());
    }
  }

 private:
  std::filesystem::path root_;
  platform::process::Child child_;
};

}  // namespace bench
