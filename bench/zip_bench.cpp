// Appending one small file to a 50 MB archive, as the exchange jobs do with their daily archives:
// platform::zip::add against Info-ZIP's `zip -g` on a copy of the same archive, in turns.
// Usage: zip_bench [<runs>]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/zip/zip.h"

// The benchmark's own environment is handed to each spawned zip, so that posix_spawnp searches the
// same PATH as this process.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Wall time in milliseconds on the steady clock, so that a change of the system clock during a run
// does not distort the figure.
double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Starts args[0], searched on PATH, with its standard output sent to /dev/null so that zip's
// messages stay out of the report. The arguments are taken by value because argv needs writable
// char pointers into them. Returns true only for a normal exit with status 0.
bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // waitpid is reached only when the spawn succeeded; otherwise pid would still be 0, which would
  // mean any child in the process group.
  return started && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// For an even count the median is the upper middle value: with 30 runs it is ms[15], the 16th
// smallest. The size is shown in units of 1 << 20 bytes.
void report(const char* name, std::vector<double> ms, uintmax_t finalSize) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-34s runs %3zu  ms: min %8.3f  median %8.3f  max %8.3f   archive %.1f MB\n", name, ms.size(),
              ms.front(), ms[ms.size() / 2], ms.back(), static_cast<double>(finalSize) / (1 << 20));
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric or negative argument makes atoi give 0 or less, and std::max raises it to 1 run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  char pattern[] = "/tmp/zip-bench.XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path dir = pattern;

  // 50 << 20 bytes is a multiple of 8, so the loop fills every byte. The fixed seed 7 gives the
  // same bytes on every run, and random bytes do not compress, so the archive stays close to 50
  // MB.
  std::string data(50 << 20, '\0');
  std::mt19937_64 random(7);
  for (size_t i = 0; i + 8 <= data.size(); i += 8) {
    const uint64_t v = random();
    std::memcpy(&data[i], &v, 8);
  }
  std::ofstream(dir / "big.bin", std::ios::binary) << data;
  data.clear();
  const fs::path ours = dir / "ours.zip";
  const fs::path theirs = dir / "theirs.zip";
  // Level 0 stores big.bin as it is, which gives the single stored entry announced below.
  if (!platform::zip::create(ours.string(), {(dir / "big.bin").string()}, 0, platform::zip::Folders::without)) {
    std::fprintf(stderr, "cannot make the archive\n");
    return 1;
  }
  // Both contenders start from byte-identical archives.
  fs::copy_file(ours, theirs);
  std::printf("archive of %.1f MB (one stored entry of random bytes); each run adds one 2 KB order file at level 9\n",
              static_cast<double>(fs::file_size(ours)) / (1 << 20));

  std::vector<double> oursMs;
  std::vector<double> theirsMs;
  for (int i = 0; i < runs; ++i) {
    // Each run uses a new entry name, so every add appends an entry instead of replacing one. The
    // content is 2048 copies of one letter, cycling through a to z.
    const fs::path small = dir / ("order" + std::to_string(i) + ".xml");
    std::ofstream(small, std::ios::binary) << std::string(2048, static_cast<char>('a' + i % 26));
    // Only the add call is timed, not the writing of the small file.
    auto start = std::chrono::steady_clock::now();
    if (!platform::zip::add(ours.string(), {small.string()}, 9, platform::zip::Folders::without)) return 1;
    oursMs.push_back(msSince(start));
    start = std::chrono::steady_clock::now();
    // -g grows the existing archive and -j drops folder names, matching Folders::without. This
    // time includes starting a process. Taking turns with add lets a drift in the machine's speed
    // affect both.
    if (!run({"zip", "-q", "-g", "-j", "-9", theirs.string(), small.string()})) {
      std::fprintf(stderr, "zip -g failed (Debian package zip)\n");
      return 1;
    }
    theirsMs.push_back(msSince(start));
  }
  // The final sizes show whether the two archives grew alike.
  report("platform::zip::add (in process)", oursMs, fs::file_size(ours));
  report("zip -g -j -9 (a process each)", theirsMs, fs::file_size(theirs));
  fs::remove_all(dir);
  return 0;
}
