// The print thread's bodies against a private spooler: documents, pages, bins, colour and media types
// of originals and copies, follow-on bins, bar codes, forms, the archive printer with its invisible
// index text, printers that are not there or named by their description, jobs the spooler cancels,
// and the printer test. Jobs are read back from the spooler
// (attributes) and the PDFs they carried (pdftotext, pdftoppm, zbarimg).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "output/layout/layout_test_support.h"
#include "platform/path/path.h"
#include "service/ini_read.h"
#include "service/office_test_support.h"
#include "service/print_job.h"
#include "service/print_test_support.h"
#include "service/scan_test_support.h"
#include "tests/support/command.h"

namespace service {
namespace {

using testing::countOf;
using testing::number;
using testing::pageTexts;
using testing::ServiceFixture;
using testing::spooledJobs;
using testing::text;
using testing::traceTexts;
using tests::support::findWord;
using tests::support::words;

// Builds job lines "prefix from" to "prefix to", each ended by CR LF as in a job file.
// numbered("Zeile", 1, 75) gives 75 lines: one full page and six lines of the next.
std::string numbered(const std::string& prefix, int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) {
    out += prefix + " " + std::to_string(i) + "\r\n";
  }
  return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class PrintJob : public ::testing::Test {
 protected:
  // The test is skipped when no private spooler is available. The static counter gives each test
  // its own queue (Q1, Q2 and so on), so spooledJobs sees only that test's jobs.
  void SetUp() override {
    KORVAN_NEED_PEER(testing::spoolerMissing());
    static int queues = 0;
    queue = "Q" + std::to_string(++queues);
    testing::addQueue(queue);
  }

  // Settings, read as the service reads them at start-up.
  void settings(const std::string& ini) {
    f.writeIni(ini);
    INIREAD(*f.state);
  }
  // Writes the job file under name and parses it, so the record's file is a real path that DRUCK
  // can find and delete.
  JobRecord job(const std::string& name, const std::string& content) {
    return parseJobFile(content, f.jobFile(name, content));
  }
  PrintOutcome print(const JobRecord& record, bool deleteFile = true) {
    // Set as the scanner sets it: the COPY trace lines name the job by it, and a printed job
    // clears it.
    f.state->currentPrintFile = platform::path::fileNameOf(record.file);
    return DRUCK(*f.state, record, deleteFile);
  }
  std::vector<std::string> trace() const { return traceTexts(f.traceLog()); }
  std::string scratch(const std::string& name) const { return f.folder.path() + "/" + name; }

  ServiceFixture f{"2026-03-10 10:00:00", ""};
  std::string queue;
};

TEST_F(PrintJob, CopiesWithBinsAreDocumentsOfTheirOwnTheFirstInColourTheOthersBlackAndWhite) {
  // Bin 2 for originals, copy bin 4 and copy media type 2. Three copies with one original give one
  // colour original and two black-and-white copies, each in a document of its own.
  settings("[DRUCKER]\r\nGDI1=" + queue + "\r\nBIN1=2\r\nKOP1=4\r\nMTK1=2\r\n");
  const JobRecord record =
      job("007A0001", "@@ NMR GDI1\r\n@@ BTR Angebot 1\r\n@@ WDH 3\r\nZeile eins\r\nZeile zwei\r\n");

  EXPECT_EQ(print(record), PrintOutcome::kPrinted);

  EXPECT_FALSE(std::filesystem::exists(record.file));
  const auto jobs = spooledJobs(queue);
  ASSERT_EQ(jobs.size(), 3u);
  // The test expects bin 2 to reach the spooler as media-source bottom, bin 4 as manual, and media
  // type 2 as transparency.
  EXPECT_TRUE(jobs[0].has("media-source=bottom")) << jobs[0].attributes;
  EXPECT_TRUE(jobs[0].has("print-color-mode=color")) << jobs[0].attributes;
  EXPECT_FALSE(jobs[0].has("media-type=")) << jobs[0].attributes;
  for (const auto* copy : {&jobs[1], &jobs[2]}) {
    EXPECT_TRUE(copy->has("media-source=manual")) << copy->attributes;
    EXPECT_TRUE(copy->has("media-type=transparency")) << copy->attributes;
    EXPECT_TRUE(copy->has("print-color-mode=monochrome")) << copy->attributes;
  }
  for (const auto& printed : jobs) {
    EXPECT_EQ(printed.title, "Angebot 1");
    EXPECT_EQ(printed.state, IPP_JSTATE_COMPLETED);
    const auto pages = pageTexts(printed.document);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(contains(pages[0], "Zeile eins\n")) << pages[0];
  }
  const auto lines = trace();
  // Each document traces its bin once: FACH 2 for the original and FACH COPY 4 for each copy.
  EXPECT_EQ(countOf(lines, "DRUCK FACH 2"), 1);
  EXPECT_EQ(countOf(lines, "DRUCK FACH COPY 4"), 2);
  EXPECT_EQ(countOf(lines, "DRUCK 007A0001 COPY 1 FACH 4"), 1);
  EXPECT_EQ(countOf(lines, "DRUCK 007A0001 COPY 2 FACH 4"), 1);
  EXPECT_EQ(countOf(lines, "DRUCK MT 2"), 2);
  EXPECT_EQ(countOf(lines, "DRUCK SW"), 2);
  EXPECT_EQ(countOf(lines, "DRUCK COLOR"), 1);
  EXPECT_EQ(lines.back(), "DRUCK ENDE");
}

TEST_F(PrintJob, WithoutBinsTheCopiesFollowInOneDocumentAndAPageHolds69Lines) {
  // With no bins, two copies of 75 lines share one document of four pages, holding 69 lines and
  // then 6 lines per copy.
  settings("[DRUCKER]\r\nGDI1=" + queue + "\r\n");
  EXPECT_EQ(print(job("007B0001", "@@ NMR GDI1\r\n@@ BTR Liste\r\n@@ WDH 2\r\n" + numbered("Zeile", 1, 75))),
            PrintOutcome::kPrinted);

  const auto jobs = spooledJobs(queue);
  ASSERT_EQ(jobs.size(), 1u);
  const auto pages = pageTexts(jobs[0].document);
  ASSERT_EQ(pages.size(), 4u);
  // Pages 0 and 2 are each copy's first page; pages 1 and 3 are its second.
  for (int copy : {0, 2}) {
    EXPECT_TRUE(contains(pages[copy], "Zeile 1\n")) << copy;
    EXPECT_TRUE(contains(pages[copy], "Zeile 69\n")) << copy;
    EXPECT_FALSE(contains(pages[copy], "Zeile 70")) << copy;
    EXPECT_TRUE(contains(pages[copy + 1], "Zeile 70\n")) << copy;
    EXPECT_TRUE(contains(pages[copy + 1], "Zeile 75\n")) << copy;
    EXPECT_FALSE(contains(pages[copy + 1], "Zeile 69\n")) << copy;
  }
}

TEST_F(PrintJob, FollowOnBinTakesThePagesFromTheSecondOnInADocumentOfItsOwn) {
  // With follow-on bin 4, page 1 stays in a document with no bin, and the two pages after the form
  // feeds go into a second document in bin 4.
  settings("[DRUCKER]\r\nGDI1=" + queue + "\r\nFIN1=4\r\n");
  EXPECT_EQ(print(job("007C0001",
                      "@@ NMR GDI1\r\n@@ BTR Drei Seiten\r\nSeite eins\r\n\f\r\nSeite zwei\r\n\f\r\n"
                      "Seite drei\r\n")),
            PrintOutcome::kPrinted);

  const auto jobs = spooledJobs(queue);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_FALSE(jobs[0].has("media-source=")) << jobs[0].attributes;
  EXPECT_TRUE(jobs[1].has("media-source=manual")) << jobs[1].attributes;
  const auto first = pageTexts(jobs[0].document);
  const auto rest = pageTexts(jobs[1].document);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_TRUE(contains(first[0], "Seite eins"));
  EXPECT_TRUE(contains(rest[0], "Seite zwei"));
  EXPECT_TRUE(contains(rest[1], "Seite drei"));
  EXPECT_EQ(countOf(trace(), "DRUCK FACH 4"), 1);
}

TEST_F(PrintJob, BarCodeStandsAtThePositionOfItsDocumentTypeAndOtherTypesGetNone) {
  // Bar codes of size 20 are set only for types 1 and 5, so the third id, of type 3, must print
  // without one.
  settings("[DRUCKER]\r\nGDI1=" + queue +
           "\r\n[BARCODE]\r\nSIZE=20\r\nCODE=1\r\nXPOS=10,20\r\nYPOS=5,6\r\nTYPE=1,5\r\n");
  for (const char* id : {"0010000001", "0050000002", "0030000003"}) {
    EXPECT_EQ(print(job(std::string("007D") + id,
                        std::string("@@ NMR GDI1\r\n@@ BTR Beleg\r\n@@ IDN ") + id + "\r\nText\r\n")),
              PrintOutcome::kPrinted);
  }

  const auto jobs = spooledJobs(queue);
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(testing::barcodes(jobs[0].document, 1, scratch("b1")), "0010000001\n");
  EXPECT_EQ(testing::barcodes(jobs[1].document, 1, scratch("b2")), "0050000002\n");
  EXPECT_EQ(testing::barcodes(jobs[2].document, 1, scratch("b3")), "");
  EXPECT_FALSE(contains(pageTexts(jobs[2].document)[0], "*0030000003*"));
  // The readable lines below the bars: type 5 at x 20, y 6, type 1 at x 10, y 5 (millimetres).
  const auto one = words(jobs[0].document);
  const auto five = words(jobs[1].document);
  const auto* a = findWord(one, "*0010000001*");
  const auto* b = findWord(five, "*0050000002*");
  ASSERT_TRUE(a != nullptr && b != nullptr);
  // PDF words are placed in points: 10 mm across is about 28.3 points and 1 mm down about 2.8,
  // each checked within half a point.
  constexpr double kPointsPerMm = 72.0 / 25.4;
  EXPECT_NEAR(b->xMin - a->xMin, 10 * kPointsPerMm, 0.5);
  EXPECT_NEAR(b->yMin - a->yMin, 1 * kPointsPerMm, 0.5);
}

TEST_F(PrintJob, ArchivePrinterGetsTheInvisibleIndexTextAndTheBarCodeTableTheRecord) {
  // The office tables go under dat1, in DATEN with their index files in INDEX.
  f.state->dat1 = f.folder.path() + "/office";
  testing::OfficeTable as = testing::salesDocuments();
  as.rows = {{{"AS03", number(1234)},
              {"AS04", number(500)},
              {"AS05", number(90001)},
              {"AS08", number(10)},
              {"AS09", text("Lieferkunde")},
              {"AS36", text("KST")}}};
  // Only the sales-document table gets a record; the other three are written empty with their
  // index files.
  for (const auto& table : {as, testing::customers(), testing::customerOrders(), testing::documentLines()}) {
    table.write(f.state->dat1 + "/DATEN", f.state->dat1 + "/INDEX");
  }
  // The archive printer is set under DUSKAR for type 5, and the job asks for GDIA. Bar-code info
  // mode 1 saves the archive info and passes it on, which the bar-code table and the request file
  // below show.
  settings("[SYSTEM]\r\nDAT1=" + f.state->dat1 + "\r\n[DUSKAR]\r\nPORT=" + queue +
           "\r\nTYPE=5\r\n[BARCODE]\r\nINFO=1\r\nTYPE=5\r\nSIZE=20\r\nXPOS=120\r\nYPOS=250\r\n");
  const JobRecord record = job("007E0001", "@@ NMR GDIA\r\n@@ BTR Rechnung 90001\r\n@@ IDN 1050001234\r\nText\r\n");

  EXPECT_EQ(print(record), PrintOutcome::kPrinted);

  const auto jobs = spooledJobs(queue);
  ASSERT_EQ(jobs.size(), 1u);
  // On the archive printer the title gains " für DMS".
  EXPECT_EQ(jobs[0].title, "Rechnung 90001 f\u00fcr DMS");
  const auto all = words(jobs[0].document);
  EXPECT_NE(findWord(all, "@@product:DMS@@"), nullptr);
  const auto* name = findWord(all, "@@kdname:Lieferkunde@@");
  ASSERT_NE(name, nullptr);
  EXPECT_NE(findWord(all, "@@reversand:1@@"), nullptr);
  // White on white: nothing of it shows on paper (beside the document's own first line).
  const tests::support::TestFolder dir;
  const auto page = tests::support::render(dir, jobs[0].document, 1, 150);
  // Renders page 1 at 150 dpi and walks across the name word one point at a time, starting one
  // point in from each edge, expecting pure white (255) at every step.
  for (double x = name->xMin + 1; x < name->xMax - 1; x += 1) {
    ASSERT_EQ(page.atPoints(x, (name->yMin + name->yMax) / 2, 150), 255) << x;
  }
  EXPECT_EQ(testing::barcodes(jobs[0].document, 1, scratch("b")), "1050001234\n");
  // The bar-code table and the request for the tool.
  const auto records = testing::tableRecords(f.data + "/dms/barcode.dbf");
  ASSERT_EQ(records.size(), 2u) << ::testing::PrintToString(records);
  EXPECT_EQ(records[1].substr(0, 14), "1050001234|0||");
  EXPECT_EQ(testing::readFile(f.data + "/tmp/1050001234.job"), "09\r\n1050001234\r\n");
  EXPECT_EQ(countOf(trace(), "DRUCK DMS INFO"), 1);
}

TEST_F(PrintJob, PrinterThatIsNotThereOrNotSetPrintsNothingAndTheJobFileStays) {
  // GDI1 names a queue that does not exist, and GDI7 is not set at all.
  settings("[DRUCKER]\r\nGDI1=Nirgends\r\n");
  const JobRecord unknown = job("007F0001", "@@ NMR GDI1\r\n@@ BTR Weg\r\nText\r\n");
  const JobRecord unset = job("007F0002", "@@ NMR GDI7\r\n@@ BTR Weg\r\nText\r\n");
  EXPECT_EQ(print(unknown), PrintOutcome::kFailed);
  EXPECT_EQ(print(unset), PrintOutcome::kFailed);

  EXPECT_TRUE(std::filesystem::exists(unknown.file));
  EXPECT_TRUE(std::filesystem::exists(unset.file));
  EXPECT_TRUE(spooledJobs(queue).empty());
  const auto lines = trace();
  EXPECT_EQ(countOf(lines, "Error Printer Nirgends"), 1);
  EXPECT_EQ(countOf(lines, "ERROR OPEN PRINTER Nirgends"), 1);
  // The unset code traces its open failure with an empty printer name.
  EXPECT_EQ(countOf(lines, "ERROR OPEN PRINTER "), 1);
}

TEST_F(PrintJob, JobIsFollowedOnTheQueueThatTookItWhenThePrinterIsNamedByItsDescription) {
  // The queue gets a description and the settings name the printer by it; the follow trace must
  // still show the queue name and the job id.
  testing::addQueue(queue, "Drucker im Lager " + queue);
  settings("[DRUCKER]\r\nGDI1=Drucker im Lager " + queue + "\r\n");
  const JobRecord printed = job("007D0001", "@@ NMR GDI1\r\n@@ BTR Lager\r\nText\r\n");
  EXPECT_EQ(print(printed), PrintOutcome::kPrinted);
  EXPECT_FALSE(std::filesystem::exists(printed.file));
  auto jobs = spooledJobs(queue);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(countOf(trace(), "DRUCK JOB " + queue + "-" + std::to_string(jobs[0].id)), 1);

  // Cancelled in the spooler while the print waits for it: a failed print, and the file stays.
  ASSERT_EQ(testing::spooler().admin("/usr/sbin/cupsdisable", {queue}), 0);
  const JobRecord cancelled = job("007D0002", "@@ NMR GDI1\r\n@@ BTR Lager\r\nText\r\n");
  PrintOutcome outcome = PrintOutcome::kPrinted;
  std::thread printing([&] { outcome = print(cancelled); });
  // Waits until lpstat lists a job on the queue, that is, until DRUCK has handed its document
  // over.
  const bool waiting = testing::waitUntil([&] {
    return !tests::support::runCommand({"/usr/bin/lpstat", "-h", testing::spooler().server(), "-o", queue})
                .output.empty();
  });
  // Cancels every job on the queue; DRUCK then sees its job cancelled and reports a failure.
  EXPECT_EQ(testing::spooler().admin("/usr/bin/cancel", {"-a", queue}), 0);
  // The thread is joined before any ASSERT, so a failed assertion never leaves the function with a
  // joinable std::thread, which would terminate the test program.
  printing.join();
  ASSERT_EQ(testing::spooler().admin("/usr/sbin/cupsenable", {queue}), 0);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(outcome, PrintOutcome::kFailed);
  EXPECT_TRUE(std::filesystem::exists(cancelled.file));
  jobs = spooledJobs(queue);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].state, IPP_JSTATE_CANCELED);
  EXPECT_EQ(countOf(trace(), "DRUCK JOB " + queue + "-" + std::to_string(jobs[1].id) + " STORNIERT"), 1);
}

TEST_F(PrintJob, SalesLinesAreCutAt80CharactersLongerLinesOfOtherTypesSwitchToTheSmallFont) {
  // The same 100-character line is printed under a sales id (type 3) and a non-sales id (type 8).
  // The first is cut to 80 characters; the second keeps all 100 and makes the engine trace a
  // switch to font size 7.
  settings("[DRUCKER]\r\nGDI1=" + queue + "\r\n");
  const std::string line(100, 'A');
  EXPECT_EQ(print(job("007G0001", "@@ NMR GDI1\r\n@@ IDN 0030000001\r\n" + line + "\r\n")), PrintOutcome::kPrinted);
  EXPECT_EQ(countOf(trace(), "FONT SIZE 7"), 0);
  EXPECT_EQ(print(job("007G0002", "@@ NMR GDI1\r\n@@ IDN 0080000001\r\n" + line + "\r\n")), PrintOutcome::kPrinted);
  // The trace log still holds the first job's lines, so a count of 1 after the second job means
  // only the second job switched.
  EXPECT_EQ(countOf(trace(), "FONT SIZE 7"), 1);

  const auto jobs = spooledJobs(queue);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_NE(findWord(words(jobs[0].document), std::string(80, 'A')), nullptr);
  EXPECT_NE(findWord(words(jobs[1].document), line), nullptr);
}

TEST_F(PrintJob, Installation0080PrintsAsManyOriginalsAsTheCounterTableAsks) {
  // Installation 0080 reads the original count from the counter table: DK06 is 2 in the record
  // with DK01 0.
  f.state->dat1 = f.folder.path() + "/office";
  testing::OfficeTable dk = testing::originalCounts();
  dk.rows = {{{"DK01", number(0)}, {"DK06", number(2)}}};
  dk.write(f.state->dat1 + "/DATEN", f.state->dat1 + "/INDEX");
  settings("[SYSTEM]\r\nIDNR=0080\r\nDAT1=" + f.state->dat1 + "\r\n[DRUCKER]\r\nGDI1=" + queue +
           "\r\nBIN1=2\r\nKOP1=4\r\n");
  EXPECT_EQ(print(job("007H0001", "@@ NMR GDI1\r\n@@ WDH 3\r\n@@ IDN 0010000001\r\nAngebot\r\n")),
            PrintOutcome::kPrinted);

  const auto jobs = spooledJobs(queue);
  // Three copies with two originals give two colour documents in bin 2 and one black-and-white
  // copy in bin 4.
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_TRUE(jobs[0].has("print-color-mode=color") && jobs[0].has("media-source=bottom")) << jobs[0].attributes;
  EXPECT_TRUE(jobs[1].has("print-color-mode=color") && jobs[1].has("media-source=bottom")) << jobs[1].attributes;
  EXPECT_TRUE(jobs[2].has("print-color-mode=monochrome") && jobs[2].has("media-source=manual")) << jobs[2].attributes;
}

TEST_F(PrintJob, FormPicturesFillTheirPagesOnlyWhenTheJobAsksForAForm) {
  std::filesystem::create_directories(f.data + "/PIC");
  output::layout::testing::makeForm(f.data + "/PIC/brief.jpg");
  output::layout::testing::makeForm(f.data + "/PIC/empty.jpg");
  // Form 1 uses brief.jpg on the first page and empty.jpg on later pages; form 2 names a file that
  // does not exist. Section LAGER uses form 1 and KASSE uses form 2.
  settings("[FORMULAR]\r\nS11=brief.jpg\r\nS12=empty.jpg\r\nS21=fehlt.jpg\r\n[LAGER]\r\nGDI0=" + queue +
           "\r\nFRM0=1\r\n[KASSE]\r\nGDI0=" + queue + "\r\nFRM0=2\r\n");
  EXPECT_EQ(print(job("007I0001", "@@ NMR GDI0 LAGER\r\n@@ FRM 1\r\nSeite eins\r\n\f\r\nSeite zwei\r\n")),
            PrintOutcome::kPrinted);
  // Without FRM the job prints with no form, even though its section has one.
  EXPECT_EQ(print(job("007I0002", "@@ NMR GDI0 LAGER\r\nOhne Form\r\n")), PrintOutcome::kPrinted);
  // A missing form file is traced, but the job still counts as printed.
  EXPECT_EQ(print(job("007I0003", "@@ NMR GDI0 KASSE\r\n@@ FRM 1\r\nFehlt\r\n")), PrintOutcome::kPrinted);

  const auto jobs = spooledJobs(queue);
  ASSERT_EQ(jobs.size(), 3u);
  const tests::support::TestFolder dir;
  // A point low on the page, away from the text: grey under the form, white without it.
  const auto greyAt = [&](const std::string& pdf, int page) {
    // Renders the page at 50 dpi and samples the point 400, 700.
    return tests::support::render(dir, pdf, page, 50).atPoints(400, 700, 50);
  };
  EXPECT_LT(greyAt(jobs[0].document, 1), 200);
  EXPECT_EQ(greyAt(jobs[0].document, 2), 255);  // "empty": the later pages have no form
  EXPECT_EQ(greyAt(jobs[1].document, 1), 255);
  const auto lines = trace();
  // Jobs 1 and 3 asked for a form; job 2 did not.
  EXPECT_EQ(countOf(lines, "DRUCK mit Logo"), 2);
  EXPECT_EQ(countOf(lines, "DRUCK ohne Logo"), 1);
  EXPECT_EQ(countOf(lines, "DRUCK Folgeseite ohne Logo!"), 1);
  EXPECT_EQ(countOf(lines, "DRUCK File " + f.data + "/PIC/fehlt.jpg not found!"), 1);
}

TEST_F(PrintJob, PrinterTestPrintsOnceForEachMediaTypeAndNeedsATableEntry) {
  settings("[DRUCKER]\r\nGDI1=" + queue + "\r\n");
  const JobRecord test = job("00000000T1", "@@ NMR GDI1\r\n");
  // Set as the scanner would set it; a successful test clears it.
  f.state->currentPrintFile = "00000000T1";
  EXPECT_EQ(DRUCKTEST(*f.state, test), PrintOutcome::kPrinted);
  EXPECT_FALSE(std::filesystem::exists(test.file));
  EXPECT_EQ(f.state->currentPrintFile, "");

  std::vector<std::string> titles;
  for (const auto& printed : spooledJobs(queue)) {
    titles.push_back(printed.title);
    EXPECT_EQ(pageTexts(printed.document), std::vector<std::string>{"test\n"});
  }
  std::vector<std::string> expected;
  // Titles pad the type to three places, so the single-digit types carry two leading spaces.
  for (const char* type : {"  1", "  2", "  3", "  4", "  5", "  6", "  7", "  8", "  9", "256",
                           "257", "258", "259", "260", "261", "262", "263", "264", "265", "266"}) {
    expected.push_back(std::string("Druckertest MT ") + type);
  }
  EXPECT_EQ(titles, expected);

  // GDI9 has no table entry, so the test fails before printing anything and the file stays.
  const JobRecord unknown = job("00000000T2", "@@ NMR GDI9\r\n");
  EXPECT_EQ(DRUCKTEST(*f.state, unknown), PrintOutcome::kFailed);
  EXPECT_TRUE(std::filesystem::exists(unknown.file));
  EXPECT_EQ(countOf(trace(), "DRUCK TEST ERROR 00000000T2"), 1);
}

}  // namespace
}  // namespace service
