// Figures of the send queue (printed, not checked), on journals written by the service's own journal
// writer in a temporary installation:
//  - 1,000 queued mails, each rendered to its PDF attachment and delivered to a local SMTP server by
//    job "003" run after run (eleven entries a run, as the service starts it): entries per second and
//    CPU seconds of this process (the server is another process);
//  - 100 faxes rendered and converted to SFF: faxes per second, against Ghostscript's own time for the
//    same 100 conversions (the floor: the rendering is what the send queue adds).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/dbf/dbf.h"
#include "platform/file/fault.h"
#include "platform/process/process.h"
#include "service/job_file/job_file.h"
#include "service/journal.h"
#include "service/state.h"
#include "tests/support/files.h"
#include "tests/support/peer.h"
#include "tests/support/test_folder.h"
#include "tool/run_settings.h"
#include "tool/sendqueue/journal.h"
#include "tool/sendqueue/sendqueue.h"
#include "tool/table_setup.h"

namespace {

using Clock = std::chrono::steady_clock;
using tests::support::PeerProcess;

double cpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double childCpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_CHILDREN, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The file module's calls made so far, by kind.
struct FileCalls {
  uint64_t counts[static_cast<int>(platform::file::Call::kCount)] = {};
  static FileCalls now() {
    FileCalls c;
    for (int i = 0; i < static_cast<int>(platform::file::Call::kCount); ++i) {
      c.counts[i] = platform::file::callCount(static_cast<platform::file::Call>(i));
    }
    return c;
  }
};

// Calls of the file module per entry between two points, kinds that were made at all; the calls
// outside it (stat, getdents64) are counted with strace, between the access("/korvan-bench-mark-...")
// calls that bracket the runs.
void printCallsPerEntry(const char* what, const FileCalls& before, const FileCalls& after, int entries) {
  std::printf("%s: file calls per entry:", what);
  for (int i = 0; i < static_cast<int>(platform::file::Call::kCount); ++i) {
    const uint64_t n = after.counts[i] - before.counts[i];
    if (n > 0) {
      std::printf(" %s %.2f", std::string(platform::file::callName(static_cast<platform::file::Call>(i))).c_str(),
                  static_cast<double>(n) / entries);
    }
  }
  std::printf("\n");
}

void traceMark(const char* name) { (void)::access(name, F_OK); }

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  tests::support::writeFile(path, text);
}

// A temporary installation run as one tool job in this process.
struct Installation {
  // Settings: further [SYSTEM] key lines, then further sections.
  Installation(const std::string& system, const std::string& sections) {
    data = folder.path() + "/DAT1/EXTRA/korvan";
    for (const char* sub : {"sys", "tmp", "dat", "pic", "FAX", "pdf", "locks"}) {
      std::filesystem::create_directories(data + "/" + sub);
    }
    ::setenv("KORVAN_LOCKDIR", (data + "/locks").c_str(), 1);
    write(data + "/sys/telmic", "");
    write(data + "/korvan.ini", "[SYSTEM]\r\nIDNR=0042\r\nNAME=Buerobedarf Muster\r\n" + system + sections);
  }
  void job(const std::string& code) const {
    tool::setRuntimeConventions();
    tool::loadRunSettings(code, "", data + "/sys/telmic");
    tool::setTableFolders();
  }
  // Job files taken into the journal by the service's own writer.
  void queue(int count, const std::string& prefix, const std::string& destination) const {
    platform::clock::SystemClock clock;
    service::ServiceState state(data + "/sys", "korvan", "korvan", clock);
    state.dataFolder = data;
    state.scanFolder = data + "/tmp";
    state.journalFolder = data + "/dat";
    std::string text;
    for (int line = 1; line <= 40; ++line) {
      text += "Zeile " + std::to_string(line) + " eines Briefes mit Angebot, Preisen und Lieferbedingungen\r\n";
    }
    for (int i = 0; i < count; ++i) {
      const std::string name = prefix + std::to_string(100000 + i);
      const service::JobRecord record =
          service::parseJobFile("@@ NMR " + destination + "\r\n@@ BTR Angebot " + std::to_string(i) + "\r\n" + text,
                                state.scanFolder + "/" + name);
      service::SAVEJOB(state, record);
    }
  }
  tests::support::TestFolder folder;
  std::string data;
};

int queued(int type) {
  int n = 0;
  for (const auto& journal : tool::sendqueue::openJournals()) n += static_cast<int>(journal->entriesOf(type).size());
  return n;
}

void mailRun(int mails) {
  tests::support::TestFolder dir;
  PeerProcess server({"/usr/bin/python3", (std::string(KORVAN_SOURCE) + "/tests/peers/smtp_server.py"), "--dir",
                      dir.path() + "/smtp", "--discard"},
                     dir.path() + "/smtp");
  if (server.port() == 0) {
    std::printf("SMTP server did not start: %s\n", server.log().c_str());
    return;
  }
  Installation inst("", "[FAX]\r\nIDNR=1\r\n[MAIL]\r\nHOST=127.0.0.1:" + std::to_string(server.port()) +
                            "\r\nFROM=buero@example.com\r\n[QUITTUNG]\r\nTYPE=0\r\n");
  write(inst.data + "/pic/mail.txt", "Guten Tag,\r\nanbei BTR.\r\n");
  inst.queue(mails, "F", "kunde@example.com");
  inst.job("003");
  const double cpu0 = cpuSeconds();
  const auto t0 = Clock::now();
  const FileCalls calls0 = FileCalls::now();
  traceMark("/korvan-bench-mark-start");
  int runs = 0;
  while (queued(tool::sendqueue::kMailQueued) > 0) {
    tool::sendqueue::SENDEML();
    ++runs;
  }
  traceMark("/korvan-bench-mark-stop");
  const FileCalls calls1 = FileCalls::now();
  const double wall = seconds(t0);
  const double cpu = cpuSeconds() - cpu0;
  printCallsPerEntry("mails", calls0, calls1, mails);
  std::printf(
      "mails: %d entries rendered and delivered in %d runs of job 003: %.2f s, %.1f entries/s, %.2f CPU s "
      "(%.2f ms CPU per entry)\n",
      mails, runs, wall, mails / wall, cpu, cpu * 1000 / mails);
}

void faxRun(int faxes) {
  if (faxes <= 0) return;
  // [SYSTEM] TEST 2 keeps the PDFs, so that Ghostscript alone can convert the same documents after.
  Installation inst("TEST=2\r\n", "[FAX]\r\nIDNR=1\r\n");
  inst.queue(faxes, "F", "0221 4711");
  inst.job("002");
  std::vector<std::string> pdfs;
  const double cpu0 = cpuSeconds() + childCpuSeconds();
  const auto t0 = Clock::now();
  double renderSeconds = 0;
  const FileCalls calls0 = FileCalls::now();
  {
    const auto journals = tool::sendqueue::openJournals();
    platform::dbf::Table& buch = journals.back()->table();
    for (uint32_t recno = 1; recno <= static_cast<uint32_t>(faxes); ++recno) {
      buch.gotoRecord(recno);
      const auto r0 = Clock::now();
      const std::string pdf = tool::sendqueue::MAKEPDF(buch);
      renderSeconds += seconds(r0);
      if (!tool::sendqueue::MAKESFF(pdf)) std::printf("conversion %u failed\n", recno);
      pdfs.push_back(pdf);
    }
  }
  const double wall = seconds(t0);
  const double cpu = cpuSeconds() + childCpuSeconds() - cpu0;
  printCallsPerEntry("faxes (render and convert)", calls0, FileCalls::now(), faxes);

  // The floor: Ghostscript alone on the same PDFs, run the same way.
  const auto g0 = Clock::now();
  for (const std::string& pdf : pdfs) {
    const std::string out = pdf + ".floor.sff";
    platform::process::StartOptions options;
    options.workingFolder = inst.data + "/pdf";
    platform::process::run(
        {"gs", "-q", "-sDEVICE=cfax", "-dNOPAUSE", "-dSAFER", "-sPAPERSIZE=a4", "-dBATCH", "-sOutputFile=" + out, pdf},
        options);
  }
  const double floor = seconds(g0);
  std::printf(
      "faxes: %d rendered and converted to SFF in %.2f s, %.1f faxes/s (%.2f CPU s with Ghostscript); "
      "rendering %.2f s; Ghostscript alone on the same PDFs %.2f s (%.1f faxes/s), the floor: %.0f %% of the "
      "time is Ghostscript's\n",
      faxes, wall, faxes / wall, cpu, renderSeconds, floor, faxes / floor, 100 * floor / wall);
}

}  // namespace

int main(int argc, char** argv) {
  const int mails = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int faxes = argc > 2 ? std::atoi(argv[2]) : 100;
  mailRun(mails);
  faxRun(faxes);
  return 0;
}
