// Job 016 (DRIVVE) taking one captured document (an XML file without its PDF, the cheapest pair)
// while DATASCAN.ZIP holds 0, 20,000 or 40,000 entries: the real telmic program, timed as a whole
// process, the sizes in turns so that a drift of the machine's speed falls on all of them. The zip
// grows by every document and is never rotated, so a pair has to cost about the same whatever it holds.
// Usage: archive_import_bench [<telmic program>] [<runs>]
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

#include "platform/dbf/table.h"
#include "platform/zip/zip.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::dbf::FieldDef;
using platform::dbf::Table;
using platform::dbf::Value;

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct Figure {
  double wall = 0;  // ms
  double cpu = 0;   // ms of user and system time: less touched by other load on the machine
};

Figure run(const std::string& program, const std::string& cwd, std::string code) {
  std::string p = program;
  char* argv[] = {p.data(), code.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "telmic %s failed: status %d\n", code.c_str(), status);
    std::exit(1);
  }
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000 + t.tv_usec / 1000.0; };
  return {std::chrono::duration<double, std::milli>(end - start).count(), ms(usage.ru_utime) + ms(usage.ru_stime)};
}

// An archive table with its structural CDX (tag "idnr"), holding the rows.
void archiveTable(const std::string& path, const std::vector<FieldDef>& fields,
                  const std::vector<std::vector<std::pair<std::string, Value>>>& rows) {
  Table::create(path, fields);
  platform::dbf::OpenOptions exclusive;
  exclusive.shared = false;
  auto t = Table::open(path, exclusive);
  for (const auto& row : rows) t->appendRecord(row);
  t->createTag("idnr", "IDNR");
  t->commit();
  t->close();
}

double median(std::vector<Figure> v, double Figure::*of) {
  std::sort(v.begin(), v.end(), [&](const Figure& a, const Figure& b) { return a.*of < b.*of; });
  return v[v.size() / 2].*of;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef TELMIC_PROGRAM
  std::string source = TELMIC_PROGRAM;
#else
  std::string source;
#endif
  if (argc > 1) source = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
  if (source.empty() || runs < 1) {
    std::fprintf(stderr, "usage: archive_import_bench <telmic program> [runs]\n");
    return 2;
  }
  char pattern[] = "/tmp/archive-import-bench.XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::string root = pattern;
  const std::string data = root + "/DAT1/EXTRA/korvan";
  const std::string dat2 = root + "/DAT2";
  const std::string scan = root + "/scan";
  for (const std::string& folder : {data + "/sys", data + "/tmp", data + "/ZIP", root + "/DAT1/INDEX", dat2 + "/dbf",
                                    scan, root + "/arc", root + "/entries"}) {
    fs::create_directories(folder);
  }
  const std::string program = data + "/sys/telmic";
  fs::copy_file(source, program);
  setenv("KORVAN_LOCKDIR", (root + "/locks").c_str(), 1);
  writeText(data + "/korvan.ini", "[SYSTEM]\r\nPATH=" + data + "\r\nDAT1=" + root + "/DAT1\r\nDAT2=" + dat2 +
                                      "\r\nTEST=0\r\nIDNR=0042\r\n[DRIVVE]\r\nPATH=" + scan + "\r\nDATA=" + root +
                                      "/arc\r\n");
  archiveTable(dat2 + "/dbf/wid1000.dbf", {{"IDNR", 'N', 10}, {"NUMMER", 'N', 10}},
               {{{"IDNR", Value::numeric(3236)}, {"NUMMER", Value::numeric(0)}}});
  archiveTable(dat2 + "/dbf/wgz1000.dbf",
               {{"ANAM", 'D', 8}, {"IDNR", 'N', 10}, {"BETREFF", 'C', 60}, {"DATUM", 'D', 8}, {"DATEI", 'C', 20}}, {});
  archiveTable(dat2 + "/dbf/wvt1000.dbf", {{"ANAM", 'D', 8}, {"IDNR", 'N', 10}, {"TEXT", 'M', 10}}, {});

  // The zips, made once and put in place in turn: each run adds its entry to the one in place.
  const std::vector<int> sizes = {0, 20000, 40000};
  std::vector<std::string> entries;
  for (int i = 0; i < sizes.back(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/entries/S%07d.XML", i);
    entries.push_back(root + name);
    writeText(entries.back(), "<Document><Field Name=\"TEXTFELD\">Beleg " + std::to_string(i) + "</Field></Document>");
  }
  std::vector<std::string> zips;
  for (int size : sizes) {
    zips.push_back(root + "/zip" + std::to_string(size));
    const std::vector<std::string> files(entries.begin(), entries.begin() + size);
    if (!platform::zip::create(zips.back(), files, 9, platform::zip::Folders::kWithout)) {
      std::fprintf(stderr, "cannot make the zip of %d entries\n", size);
      return 1;
    }
  }
  fs::remove_all(root + "/entries");
  const std::string inPlace = data + "/ZIP/DATASCAN.ZIP";

  std::printf("telmic 016, one XML file without its PDF per run, %d runs per zip size\n", runs);
  std::vector<std::vector<Figure>> figures(sizes.size());
  std::vector<Figure> idle;             // telmic 999: the start and end of the program alone
  for (int r = 0; r < runs + 1; ++r) {  // the first round warms the caches and is not counted
    const Figure start = run(program, root, "999");
    if (r > 0) idle.push_back(start);
    for (size_t k = 0; k < sizes.size(); ++k) {
      const size_t i = (k + static_cast<size_t>(r)) % sizes.size();
      fs::rename(zips[i], inPlace);
      const uint64_t before = platform::zip::entryCount(inPlace).value_or(0);
      writeText(scan + "/SCAN.XML",
                "<Document><Field Name=\"TEXTFELD\">Lieferschein</Field>"
                "<Field Name=\"OCR\">Text</Field></Document>");
      const Figure t = run(program, root, "016");
      if (platform::zip::entryCount(inPlace).value_or(0) != before + 1 || fs::exists(scan + "/SCAN.XML")) {
        std::fprintf(stderr, "the pair was not imported into the zip of %d entries\n", sizes[i]);
        return 1;
      }
      if (r > 0) figures[i].push_back(t);
      fs::rename(inPlace, zips[i]);
    }
  }
  std::printf("%-34s median wall ms %8.2f  cpu ms %8.2f\n", "telmic 999 (program start and end)",
              median(idle, &Figure::wall), median(idle, &Figure::cpu));
  for (double Figure::*of : {&Figure::wall, &Figure::cpu}) {
    const char* what = of == &Figure::wall ? "wall" : "cpu";
    const double empty = median(figures[0], of);
    const double bare = median(idle, of);
    for (size_t i = 0; i < sizes.size(); ++i) {
      std::printf(
          "zip of %6d entries (%5.2f MB)  %-4s ms: median %8.2f  / empty zip %5.2f, less the program "
          "start %5.2f\n",
          sizes[i], static_cast<double>(fs::file_size(zips[i])) / (1 << 20), what, median(figures[i], of),
          median(figures[i], of) / empty, (median(figures[i], of) - bare) / (empty - bare));
    }
  }
  fs::remove_all(root);
  return 0;
}
