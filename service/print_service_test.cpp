// The real service with a private spooler: print job files dropped into its scan folder land on the
// queues of their destination codes with their forms, copies and bar codes, archive copies carry the
// index text and fill the bar-code table and the tool's request, a job whose printer is not there is
// kept, the watchdog ends a print whose printer hangs (named by its queue or by its description) and
// cancels its spooler job; and the customer export is built by timer 4 and rebuilt after midnight.
// Read back with pdftotext, zbarimg and python3-dbf.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "output/layout/layout_test_support.h"
#include "platform/file/file.h"
#include "service/office_test_support.h"
#include "service/print_test_support.h"
#include "service/scan_service_support.h"

namespace service {
namespace {

using testing::contains;
using testing::number;
using testing::ScanInstallation;
using testing::spooledJobs;
using testing::text;
using testing::waitUntil;

std::vector<std::string> dump(const std::string& path) { return testing::tableRecords(path); }

int countIn(const std::string& log, const std::string& line) {
  int n = 0;
  for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
    ++n;
  }
  return n;
}

// The service, stopped at the end of the test however the test ends.
class Running {
 public:
  explicit Running(platform::process::Child child) : child_(std::move(child)) {}
  ~Running() {
    if (child_.started() && !child_.waitFor(std::chrono::milliseconds(0))) {
      ::kill(child_.pid(), SIGTERM);
      child_.waitFor(std::chrono::seconds(60));
    }
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  // Stops the service; its exit code.
  int stop() {
    ::kill(child_.pid(), SIGTERM);
    return child_.waitFor(std::chrono::seconds(60)) ? child_.exitCode() : -1;
  }

 private:
  platform::process::Child child_;
};

class PrintService : public ::testing::Test {
 protected:
  void SetUp() override { KORVAN_NEED_PEER(testing::spoolerMissing()); }

  // The service on the spooler (the installation's own CUPS_SERVER names none).
  std::unique_ptr<Running> start(ScanInstallation& inst) {
    ::setenv("CUPS_SERVER", testing::spooler().server().c_str(), 1);
    auto running = std::make_unique<Running>(inst.start());
    EXPECT_TRUE(inst.waitStarted()) << inst.resultLog();
    return running;
  }
};

TEST_F(PrintService, PrintJobsLandOnTheQueuesOfTheirDestinationsWithFormsCopiesBarCodesAndArchiveCopies) {
  for (const char* queue : {"Buero", "Lager", "Archiv"}) {
    testing::addQueue(queue);
  }
  testing::addQueue("Neva", "NevaDATA PDF");
  ScanInstallation inst("2026-03-10 10:00:00 1",
                        "[DRUCKER]\r\nGDI1=Buero\r\nBIN1=2\r\nKOP1=4\r\n"
                        "[LAGER]\r\nGDI0=Lager\r\nFRM0=1\r\n[FORMULAR]\r\nS11=brief.jpg\r\n"
                        "[DUSKAR]\r\nPORT=Archiv\r\nTYPE=5\r\n"
                        "[BARCODE]\r\nINFO=1\r\nTYPE=5\r\nSIZE=20\r\nCODE=1\r\nXPOS=120\r\nYPOS=250\r\n");
  platform::ini::writeValue(inst.data + "/korvan.ini", "SYSTEM", "DAT1", inst.folder.path() + "/office");
  std::filesystem::create_directories(inst.data + "/PIC");
  output::layout::testing::makeForm(inst.data + "/PIC/brief.jpg");
  testing::OfficeTable as = testing::salesDocuments();
  as.rows = {{{"AS03", number(1234)},
              {"AS04", number(500)},
              {"AS05", number(90001)},
              {"AS08", number(10)},
              {"AS09", text("Lieferkunde")},
              {"AS22", number(100)},
              {"AS23", number(119)}}};
  for (const auto& table : {as, testing::customers(), testing::customerOrders(), testing::documentLines()}) {
    table.write(inst.folder.path() + "/office/DATEN", inst.folder.path() + "/office/INDEX");
  }
  inst.job("007R0001", "@@ NMR GDI1\r\n@@ BTR Rechnung 90001\r\n@@ WDH 2\r\n@@ IDN 1050001234\r\nRechnungstext\r\n");
  inst.job("007L0001", "@@ NMR GDI0 LAGER\r\n@@ BTR Lieferschein\r\n@@ FRM 1\r\nLagertext\r\n");
  inst.job("007Z0001", "@@ NMR GDIZ\r\n@@ BTR E-Rechnung\r\nNevatext\r\n");
  auto child = start(inst);

  ASSERT_TRUE(waitUntil([&] { return countIn(inst.traceLog(), "DRUCK UNLOOK") == 3; })) << inst.traceLog();
  for (const char* name : {"007R0001", "007L0001", "007Z0001"}) {
    EXPECT_FALSE(inst.has(std::string("tmp/") + name)) << name;
  }
  const auto office = spooledJobs("Buero");
  ASSERT_EQ(office.size(), 2u);
  EXPECT_TRUE(office[0].has("media-source=bottom") && office[0].has("print-color-mode=color")) << office[0].attributes;
  EXPECT_TRUE(office[1].has("media-source=manual") && office[1].has("print-color-mode=monochrome"))
      << office[1].attributes;
  for (const auto& printed : office) {
    EXPECT_TRUE(contains(testing::pageTexts(printed.document).at(0), "Rechnungstext"));
    EXPECT_EQ(testing::barcodes(printed.document, 1, inst.folder.path() + "/bars"), "1050001234\n");
  }
  const auto archive = spooledJobs("Archiv");
  ASSERT_EQ(archive.size(), 1u);
  EXPECT_EQ(archive[0].title, "Rechnung 90001 f\u00fcr DMS");
  const std::string archived = testing::pageTexts(archive[0].document).at(0);
  EXPECT_TRUE(contains(archived, "@@product:DMS@@")) << archived;
  EXPECT_TRUE(contains(archived, "@@barcode:1050001234@@")) << archived;
  EXPECT_TRUE(contains(archived, "Rechnungstext"));
  const auto store = spooledJobs("Lager");
  ASSERT_EQ(store.size(), 1u);
  const tests::support::TestFolder dir;
  EXPECT_LT(tests::support::render(dir, store[0].document, 1, 50).atPoints(400, 700, 50), 200);  // the form
  const auto neva = spooledJobs("Neva");
  ASSERT_EQ(neva.size(), 1u);
  EXPECT_TRUE(contains(testing::pageTexts(neva[0].document).at(0), "Nevatext"));

  // Written at the print run and again at the archive run: one record; one request for the tool.
  const auto records = dump(inst.data + "/dms/barcode.dbf");
  ASSERT_EQ(records.size(), 2u) << ::testing::PrintToString(records);
  EXPECT_EQ(records[1].substr(0, 14), "1050001234|0||");
  EXPECT_TRUE(contains(records[1], "|500|90001||100.00|19.00|119.00|")) << records[1];
  EXPECT_EQ(testing::readFile(inst.data + "/tmp/1050001234.job"), "09\r\n1050001234\r\n");
  EXPECT_EQ(countIn(inst.traceLog(), "000 DRUCK DMS INFO\r\n"), 2);
  EXPECT_EQ(child->stop(), 0);
}

TEST_F(PrintService, JobWhosePrinterIsNotThereIsKeptWithAResultLine) {
  ScanInstallation inst("2026-03-10 10:00:00 1", "[DRUCKER]\r\nGDI1=Nirgends\r\n");
  inst.job("007M0001", "@@ NMR GDI1\r\n@@ BTR Weg\r\nText\r\n");
  inst.job("007M0002", "@@ NMR GDI7\r\n@@ BTR Ohne Eintrag\r\nText\r\n");
  auto child = start(inst);

  // The file is set aside first, then the line is written: wait for both.
  ASSERT_TRUE(waitUntil([&] {
    return inst.has("tmp/007M0001.bad") && inst.has("tmp/007M0002.bad") &&
           contains(inst.resultLog(), " ERROR DRUCK 007M0002.bad\r\n");
  })) << inst.traceLog();
  EXPECT_TRUE(contains(inst.resultLog(), " ERROR DRUCK 007M0001.bad\r\n")) << inst.resultLog();
  EXPECT_TRUE(contains(inst.resultLog(), " ERROR DRUCK 007M0002.bad\r\n")) << inst.resultLog();
  EXPECT_TRUE(contains(inst.traceLog(), "000 ERROR OPEN PRINTER Nirgends\r\n"));
  EXPECT_FALSE(inst.has("tmp/007M0001"));
  EXPECT_EQ(child->stop(), 0);
}

TEST_F(PrintService, WatchdogEndsAPrintWhosePrinterHangsCancelsItsJobAndKeepsTheFile) {
  // Printers that take 4 KB and then nothing more: each device is a pipe that nobody reads. One is
  // named by its queue, the other by its description: either way its job is followed on the queue
  // that took it.
  struct Hanging {
    std::string queue, description, job;
  };
  const std::vector<Hanging> printers = {{"Haenger", "", "007W0001"}, {"Klemmer", "Drucker im Flur", "007W0003"}};
  std::vector<platform::file::Fd> readers;
  for (const Hanging& printer : printers) {
    const std::string device = testing::spooler().output(printer.queue);
    ASSERT_EQ(::mkfifo(device.c_str(), 0666), 0);
    ::chmod(device.c_str(), 0666);
    readers.emplace_back(::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(readers.back().valid());
    ASSERT_EQ(::fcntl(readers.back().get(), F_SETPIPE_SZ, 4096), 4096);
    testing::addQueue(printer.queue, printer.description);
  }
  testing::addQueue("Danach");
  ScanInstallation inst("2026-03-10 10:00:00 1",
                        "[DRUCKER]\r\nGDI1=Haenger\r\nGDI2=Danach\r\nGDI3=Drucker im Flur\r\n");
  // Long enough to have the document drawn and handed over even on a busy machine; the wait for the
  // spooler is longer.
  platform::ini::writeValue(inst.data + "/korvan.ini", "SYSTEM", "DOUT", "5");
  std::string text;
  for (int i = 1; i <= 200; ++i) {
    text += "Zeile " + std::to_string(i) + " eines langen Auftrags, der nicht ganz durchpasst\r\n";
  }
  inst.job("007W0001", "@@ NMR GDI1\r\n@@ BTR Haengt\r\n" + text);
  inst.job("007W0003", "@@ NMR GDI3\r\n@@ BTR Klemmt\r\n" + text);
  auto child = start(inst);

  ASSERT_TRUE(waitUntil([&] { return inst.has("tmp/007W0001.bad") && inst.has("tmp/007W0003.bad"); }))
      << inst.traceLog();
  const std::string trace = inst.traceLog();
  EXPECT_EQ(countIn(trace, " JOB 1 KILL\r\n"), 2) << trace;
  // Each print begins after the watchdog has traced its start.
  int prints = 0;
  std::string watchdog;
  for (std::size_t at = 0, end; (end = trace.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string line = trace.substr(at, end - at);
    if (contains(line, " JOB 1 ")) {
      watchdog = line;
    } else if (line.ends_with(" 000 DRUCK START")) {
      EXPECT_TRUE(watchdog.ends_with(" JOB 1 START")) << trace;
      watchdog.clear();
      ++prints;
    }
  }
  EXPECT_EQ(prints, 2);
  for (const Hanging& printer : printers) {
    SCOPED_TRACE(printer.queue);
    EXPECT_TRUE(contains(trace, "000 DRUCK CANCEL " + printer.queue + "-")) << trace;
    EXPECT_TRUE(contains(inst.resultLog(), " ERROR DRUCK " + printer.job + ".bad\r\n")) << inst.resultLog();
    const auto hung = spooledJobs(printer.queue);
    ASSERT_EQ(hung.size(), 1u);
    EXPECT_EQ(hung[0].state, IPP_JSTATE_CANCELED);
  }

  // The service goes on printing.
  inst.job("007W0002", "@@ NMR GDI2\r\n@@ BTR Danach\r\nWeiter\r\n");
  ASSERT_TRUE(waitUntil([&] { return !inst.has("tmp/007W0002"); })) << inst.traceLog();
  const auto after = spooledJobs("Danach");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].state, IPP_JSTATE_COMPLETED);
  EXPECT_EQ(child->stop(), 0);
}

TEST_F(PrintService, CustomerExportIsBuiltByTimerFourAndRebuiltAfterMidnight) {
  ScanInstallation inst("2026-03-10 10:00:00 1", "[DRIVVE]\r\nSCAN=1\r\n");
  const std::string office = inst.folder.path() + "/office2";
  platform::ini::writeValue(inst.data + "/korvan.ini", "SYSTEM", "DAT2", office);
  const auto customers = [&](const char* name) {
    testing::OfficeTable{
        "WKS1000",
        {{"IDNR", 'N', 7, 0, 0}, {"NAME1", 'C', 40, 0, 0}, {"EMAIL", 'C', 60, 0, 0}, {"FAX", 'C', 25, 0, 0}},
        {},
        {{{"IDNR", number(4711)}, {"NAME1", text(name)}, {"EMAIL", text("a@b.de")}}},
        {}}
        .write(office + "/DBF", office + "/DBF");
  };
  customers(
      "B\xe4"
      "ckerei Korn");
  auto child = start(inst);
  const std::string exportFile = inst.data + "/dat/kunden.dbf";
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(exportFile); })) << inst.traceLog();
  EXPECT_EQ(dump(exportFile), (std::vector<std::string>{"kdnr,name,mail,fax,such",
                                                        "4711|B\u00e4ckerei Korn|a@b.de||b\u00e4ckerei korn"}));

  customers("Neuer Name");
  inst.setClock("2026-03-10 23:59:59 1");
  ASSERT_TRUE(waitUntil([&] { return dump(exportFile).back() == "4711|Neuer Name|a@b.de||neuer name"; }))
      << ::testing::PrintToString(dump(exportFile));
  EXPECT_EQ(child->stop(), 0);
}

}  // namespace
}  // namespace service
