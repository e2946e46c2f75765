// Start-to-end figures of the job tool: wall time and peak memory of `telmic 999` (against /bin/true,
// run in turn with it) and of `telmic 011` working ten request files, each run a fresh process in a
// temporary installation with its settings file.
// Usage: tool_bench [<telmic program>] [<runs>]
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Figure {
  double ms = 0;
  long maxRssKb = 0;
};

Figure runOnce(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<char*> argv;
  std::string p = program;
  argv.push_back(p.data());
  std::vector<std::string> a = args;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  return {std::chrono::duration<double, std::milli>(end - start).count(), usage.ru_maxrss};
}

void report(const char* name, std::vector<Figure> figures) {
  std::sort(figures.begin(), figures.end(), [](const Figure& a, const Figure& b) { return a.ms < b.ms; });
  long rss = 0;
  for (const Figure& f : figures) rss = std::max(rss, f.maxRssKb);
  std::printf("%-28s runs %3zu  wall ms: min %.2f  median %.2f  max %.2f   peak memory %.1f MB\n", name, figures.size(),
              figures.front().ms, figures[figures.size() / 2].ms, figures.back().ms, rss / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef TELMIC_PROGRAM
  std::string source = TELMIC_PROGRAM;
#else
  std::string source;
#endif
  if (argc > 1) source = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 50;
  if (source.empty() || runs < 1) {
    std::fprintf(stderr, "usage: tool_bench <telmic program> [runs]\n");
    return 2;
  }
  char pattern[] = "/tmp/telmic-bench.XXXXXX";
  const std::string root = mkdtemp(pattern);
  const std::string data = root + "/DAT1/EXTRA/korvan";
  std::filesystem::create_directories(data + "/sys");
  std::filesystem::create_directories(data + "/tmp");
  std::filesystem::create_directories(root + "/DAT1/INDEX");
  const std::string program = data + "/sys/telmic";
  std::filesystem::copy_file(source, program);
  setenv("KORVAN_LOCKDIR", (root + "/locks").c_str(), 1);

  // The settings a run reads at its start, as an installation has them.
  std::ofstream(data + "/korvan.ini", std::ios::binary)
      << "[SYSTEM]\r\nPATH=" << data << "\r\nDAT1=" << root << "/DAT1\r\nDAT2=\r\nTEST=0\r\nIDNR=0042\r\n"
      << "[FAX]\r\nTYPE=0\r\nIDNR=+49 711 4711\r\n";

  // What any process start costs on this machine, for comparison: the two in turn, so that a drift of
  // the machine's speed falls on both, and the ratio taken pair by pair.
  std::vector<Figure> baseline;
  std::vector<Figure> idle;
  std::vector<double> ratios;
  for (int i = 0; i < runs; ++i) {
    baseline.push_back(runOnce("/bin/true", {}, root));
    idle.push_back(runOnce(program, {"999"}, root));
    ratios.push_back(idle.back().ms / baseline.back().ms);
  }
  report("/bin/true (process start)", baseline);
  report("telmic 999", idle);
  std::sort(ratios.begin(), ratios.end());
  std::printf("%-28s median %.2f  (pair by pair; min %.2f  max %.2f)\n", "telmic 999 / /bin/true",
              ratios[ratios.size() / 2], ratios.front(), ratios.back());

  std::vector<Figure> requests;
  for (int i = 0; i < runs; ++i) {
    for (int r = 0; r < 10; ++r) {
      std::ofstream(data + "/tmp/" + std::to_string(100 + r) + ".JOB", std::ios::binary) << "03\r\n";
    }
    requests.push_back(runOnce(program, {"011"}, root));
  }
  report("telmic 011, ten requests", requests);

  std::filesystem::remove_all(root);
  return 0;
}
