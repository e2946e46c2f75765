// DRIVVE on archive tables with their CDX files, read back with python3-dbf; the zip with Python's
// zipfile.
#include <gmock/gmock.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/file/fault.h"
#include "platform/lock/named_lock.h"
#include "platform/path/path.h"
#include "platform/zip/zip.h"
#include "tests/support/as_user.h"
#include "tests/support/command.h"
#include "tests/support/environment.h"
#include "tests/support/posix_locks.h"
#include "tests/support/wait.h"
#include "tool/partners/partners.h"
#include "tool/partners/partners_test_support.h"

namespace tool::partners {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testing;

class ArchiveImportTest : public PartnersTest {
 protected:
  ArchiveImportTest() {
    setIni("[DRIVVE]\r\nPATH=" + scan() + "\r\nDATA=" + archive() + "\r\n");
    std::filesystem::create_directories(scan());
    std::filesystem::create_directories(archive());
    cdxTable("wid1000", fieldsOf({{"IDNR", "N10"}, {"NUMMER", "N10"}}),
             {{{"IDNR", number(1)}, {"NUMMER", number(7)}}, {{"IDNR", number(3236)}, {"NUMMER", number(500)}}});
    cdxTable("wgz1000",
             fieldsOf({{"ANAM", "D8"},
                       {"ANVON", "N3"},
                       {"IDNR", "N10"},
                       {"KDNR", "N10"},
                       {"INUMMER", "C20"},
                       {"ENUMMER", "C20"},
                       {"BETREFF", "C60"},
                       {"DATUM", "D8"},
                       {"VORGANG", "N2"},
                       {"RECHTE", "N2"},
                       {"TYP", "N2"},
                       {"ART", "N2"},
                       {"BARCODE", "C20"},
                       {"IPERSON", "N3"},
                       {"EPERSON", "C10"},
                       {"DATEI", "C20"},
                       {"PROJEKT", "C20"}}),
             {});
    cdxTable("wvt1000", fieldsOf({{"ANAM", "D8"}, {"ANVON", "N3"}, {"IDNR", "N10"}, {"TEXT", "M10"}}), {});
  }

  std::string scan() const { return inst.root() + "/scan"; }
  std::string archive() const { return inst.root() + "/arc"; }
  std::string tablePath(const std::string& name) const { return dat2() + "/dbf/" + name + ".dbf"; }

  void cdxTable(const std::string& name, const std::vector<platform::dbf::FieldDef>& fields,
                const std::vector<Row>& rows) {
    workAreas().closeAll();
    portal::testing::writeTable(tablePath(name), fields, rows);
    platform::dbf::OpenOptions exclusive;
    exclusive.shared = false;
    platform::dbf::Table::open(tablePath(name), exclusive)->createTag("idnr", "IDNR");
  }

  void capture(const std::string& name, const std::string& fields, bool withPdf = true) {
    tests::support::writeFile(scan() + "/" + name + ".xml",
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document>" + fields + "</Document>\n");
    if (withPdf) tests::support::writeFile(scan() + "/" + name + ".pdf", "%PDF-" + name);
  }

  // A table as the archive program (Visual FoxPro) writes it, written by python3-dbf, with its
  // structural CDX or without one.
  void vfpTable(const std::string& name, const std::string& fields, bool withIndex = true) {
    workAreas().closeAll();
    std::filesystem::remove(tablePath(name));
    std::filesystem::remove(dat2() + "/dbf/" + name + ".cdx");
    std::filesystem::remove(dat2() + "/dbf/" + name + ".fpt");
    const auto written = tests::support::runCommand(
        {"/usr/bin/python3", "-c",
         "import dbf,sys\nt = dbf.Table(sys.argv[1], sys.argv[2], dbf_type='vfp', codepage='cp850')\n"
         "t.open(dbf.READ_WRITE)\nt.close()",
         tablePath(name), fields});
    ASSERT_EQ(written.exitCode, 0) << written.errors;
    if (!withIndex) return;
    platform::dbf::OpenOptions exclusive;
    exclusive.shared = false;
    platform::dbf::Table::open(tablePath(name), exclusive)->createTag("idnr", "IDNR");
  }

  std::string zipPath() const { return inst.data() + "/ZIP/DATASCAN.ZIP"; }
  // DATASCAN.ZIP made by Python's zipfile with these entries.
  void pythonZip(int entries) const {
    std::filesystem::create_directories(inst.data() + "/ZIP");
    const auto r = tests::support::runCommand(
        {"/usr/bin/python3", "-c",
         "import zipfile,sys\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    for i in range(int(sys.argv[2])): z.writestr('S%06d.xml' % i, '<Document>%d</Document>' % i)",
         zipPath(), std::to_string(entries)});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
  }
  // Whether unzip tests every entry of DATASCAN.ZIP good.
  bool zipTestsGood() const { return tests::support::runCommand({"unzip", "-tq", zipPath()}).exitCode == 0; }

  std::vector<std::string> zipEntries() const {
    const auto r = tests::support::runCommand(
        {"/usr/bin/python3", "-c", "import zipfile,sys\nfor n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)",
         inst.data() + "/ZIP/DATASCAN.ZIP"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return tests::support::splitLines(r.output);
  }
  std::vector<std::string> documents() const {
    return dump(tablePath("wgz1000"),
                "IDNR,KDNR,INUMMER,ENUMMER,BETREFF,DATUM,VORGANG,RECHTE,TYP,ART,BARCODE,IPERSON,EPERSON,DATEI,PROJEKT,"
                "ANAM,ANVON");
  }
  std::string counter() const { return dump(tablePath("wid1000"), "IDNR,NUMMER").at(1); }

  // The archive program's tables without structural CDX, as the archive program locks them then.
  void archiveProgramTables() {
    vfpTable("wgz1000", "ANAM D; ANVON N(3,0); IDNR N(10,0); BETREFF C(60); DATEI C(20)", false);
    vfpTable("wvt1000", "ANAM D; ANVON N(3,0); IDNR N(10,0); TEXT M", false);
  }
  // The archive program acting from a process of its own (tool/partners/archive_program.py).
  tests::support::CommandResult archiveProgram(std::vector<std::string> args) const {
    args.insert(args.begin(),
                {"/usr/bin/python3", "-W", "ignore", tests::support::sourceFile("tool/partners/archive_program.py")});
    return tests::support::runCommand(args);
  }
  // The installation handed to an account of its own (no permission stops root, who would remove any
  // file), which runs job 016 in the real program from a process of its own.
  static std::string accountMissing() {
    return ::geteuid() == 0 && tests::support::haveProgram("setpriv")
               ? ""
               : "root and setpriv (Debian util-linux), to run the tool as another account";
  }
  void handOver(uid_t user, gid_t group) {
    workAreas().closeAll();
    std::filesystem::create_directories(inst.root() + "/locks");
    // The test's clock, where that account can read it.
    tests::support::writeFile(inst.root() + "/clock", "2026-05-06 10:00:00 0\n");
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(inst.root()); it != decltype(it)(); it.increment(ec)) {
      ASSERT_EQ(::lchown(it->path().c_str(), user, group), 0) << it->path();
    }
    ASSERT_EQ(::chown(inst.root().c_str(), user, group), 0);
  }
  // A run still going after ten minutes is killed (exit 137): a safety net for a run that would hang.
  tests::support::CommandResult runAs(uid_t user, gid_t group) {
    workAreas().closeAll();
    const tests::support::ScopedVariable clock("KORVAN_FAKE_CLOCK", inst.root() + "/clock");
    return tests::support::runCommand({"timeout", "-s", "KILL", "600", "setpriv", "--reuid=" + std::to_string(user),
                                       "--regid=" + std::to_string(group), "--clear-groups", inst.program(), "016"},
                                      inst.root());
  }
  // Runs job 016 in the real program, killed before the nth call of a kind on a file whose path holds
  // pathPart; the exit code.
  int runKilled(const std::string& call, int nth, const std::string& pathPart) {
    workAreas().closeAll();
    ::setenv("KORVAN_FILE_FAULT", (call + ":" + std::to_string(nth) + ":kill@" + pathPart).c_str(), 1);
    const int exit = inst.run({"016"});
    ::unsetenv("KORVAN_FILE_FAULT");
    return exit;
  }
};

TEST_F(ArchiveImportTest, PairsBecomeArchivedDocuments) {
  capture("a",
          "<Fields><Field Name=\"TextFeld2\">Zweitfeld</Field><Field Name=\"TEXTFELD\">Betreff A</Field>"
          "<Field Name=\"[Vesparin_DB] KdNr\">1000005</Field><Field Name=\"Vesparin-Best.Nr.\">B-1</Field>"
          "<Field Name=\"Buchungsnummer\">E-1</Field><Field Name=\"Rechnungsbetrag\">119,00</Field>"
          "<Field Name=\"Rechnungsdatum\">03.05.2026</Field><Field Name=\"Dokumentenart\">Rechnungskorrektur</Field>"
          "<Field Name=\"Dokumententyp\">Eingang</Field><Field Name=\"IDNR\">P-9</Field>"
          "<Field Name=\"OCR-Text\">Volltext \xC3\x9C</Field><Field Name=\"Leer\"></Field></Fields>"
          "<Barcode Value=\"0050001234\"/>");
  capture("b", "<Field Name=\"TEXTFELD\">ohne PDF</Field>", false);
  capture("c",
          "<Field Name=\"DOKUMENTENART\">Angebot</Field><Field Name=\"BUCHUNGSNUMMER\">E-3</Field>"
          "<Field Name=\"DOKUMENTENTYP\">Sonstiges</Field><Field Name=\"OCR\"></Field>");
  EXPECT_TRUE(DRIVVE());

  EXPECT_THAT(documents(),
              ElementsAre("501|1000005|B-1|E-1|Zweitfeld (119,00)|2026-05-03|4|2|1|1|0050001234|999||D0000501.PDF|P-9|"
                          "2026-05-06|999",
                          "503|0||E-3|Angebot E-3|2026-05-06|1|2|1|3||999||D0000503.PDF||2026-05-06|999"));
  EXPECT_THAT(dump(tablePath("wvt1000"), "IDNR,TEXT,ANAM,ANVON"), ElementsAre("501|Volltext \xC3\x9C|2026-05-06|999"));
  EXPECT_EQ(counter(), "3236|503");
  EXPECT_EQ(tests::support::readFile(archive() + "/D2026/D0000501.PDF"), "%PDF-a");
  EXPECT_EQ(tests::support::readFile(archive() + "/D2026/D0000503.PDF"), "%PDF-c");
  EXPECT_FALSE(std::filesystem::exists(archive() + "/D2026/D0000502.PDF"));
  EXPECT_THAT(platform::path::listFiles(scan(), "*"), IsEmpty());
  EXPECT_THAT(zipEntries(), ElementsAre("a.xml", "b.xml", "c.xml"));
  EXPECT_THAT(results(), ElementsAre("ERROR DRIVVE FILE " + scan() + "/B.PDF"));
  const auto t = traces();
  EXPECT_EQ(t.front(), "DRIVVE START");
  EXPECT_EQ(t.back(), "DRIVVE ENDE");
  for (const char* line : {"TEXTFELD2 -> Zweitfeld", "OCR-TEXT -> JA", "BARCODE -> 0050001234",
                           "DRIVVE FILE D0000501.PDF", "DRIVVE FILE D0000503.PDF"}) {
    EXPECT_THAT(t, Contains(line));
  }

  // After the change of year the documents go into the new year's folder and the numbers go on.
  setClock("2027-01-02 08:00:00");
  capture("d", "<Field Name=\"TEXTFELD\">Neu</Field>");
  EXPECT_TRUE(DRIVVE());
  EXPECT_EQ(tests::support::readFile(archive() + "/D2027/D0000504.PDF"), "%PDF-d");
  EXPECT_EQ(documents().back(), "504|0|||Neu|2027-01-02|0|2|1|0||999||D0000504.PDF||2027-01-02|999");
  EXPECT_THAT(zipEntries(), ElementsAre("a.xml", "b.xml", "c.xml", "d.xml"));
}

// The counter record locked elsewhere: after one wait the run leaves this pair and the ones after it,
// with one result-log line.
TEST_F(ArchiveImportTest, ALockedCounterLeavesThePairForLater) {
  capture("a", "<Field Name=\"TEXTFELD\">A</Field>");
  capture("a2", "<Field Name=\"TEXTFELD\">A2</Field>");
  {
    // The archive program's lock, where it takes it.
    platform::dbf::OpenOptions archiveProgram;
    archiveProgram.layout = platform::dbf::LockLayout::visualFoxPro();
    auto other = platform::dbf::Table::open(tablePath("wid1000"), archiveProgram);
    other->gotoRecord(2);
    ASSERT_TRUE(other->rlock());
    EXPECT_TRUE(DRIVVE());
  }
  EXPECT_EQ(counter(), "3236|500");
  EXPECT_THAT(platform::path::listFiles(scan(), "*"), ElementsAre("a.pdf", "a.xml", "a2.pdf", "a2.xml"));
  EXPECT_THAT(documents(), IsEmpty());
  EXPECT_THAT(results(), ElementsAre("DRIVVE GESPERRT wid1000.dbf " + scan() + "/a.xml"));

  // Without the counter record one is made; without wgz1000 nothing is imported.
  cdxTable("wid1000", fieldsOf({{"IDNR", "N10"}, {"NUMMER", "N10"}}), {});
  EXPECT_TRUE(DRIVVE());
  EXPECT_EQ(dump(tablePath("wid1000"), "IDNR,NUMMER"), std::vector<std::string>{"3236|2"});
  EXPECT_THAT(documents(), ElementsAre("1|0|||A|2026-05-06|0|2|1|0||999||D0000001.PDF||2026-05-06|999",
                                       "2|0|||A2|2026-05-06|0|2|1|0||999||D0000002.PDF||2026-05-06|999"));
  capture("b", "<Field Name=\"TEXTFELD\">B</Field>");
  workAreas().closeAll();
  std::filesystem::remove(tablePath("wgz1000"));
  EXPECT_TRUE(DRIVVE());
  EXPECT_THAT(platform::path::listFiles(scan(), "*"), ElementsAre("b.pdf", "b.xml"));
}

// Everything the import leaves, as independent readers see it: the archive tables (python3-dbf),
// the zip's entries with their contents (Python's zipfile), and the files of the input, archive and
// zip folders with their contents.
std::string importedState(const std::string& dbf, const std::vector<std::string>& folders, const std::string& zip) {
  const char* script = R"(import dbf, sys, os, zipfile
out = []
for name in ('wid1000', 'wgz1000', 'wvt1000'):
    t = dbf.Table(os.path.join(sys.argv[1], name + '.dbf'), codepage='cp850')
    t.open()
    for r in t:
        out.append(name + ' ' + '|'.join(str(v).strip() for v in r) + (' deleted' if dbf.is_deleted(r) else ''))
    t.close()
for folder in sys.argv[3:]:
    for root, dirs, files in sorted(os.walk(folder)):
        for f in sorted(files):
            p = os.path.join(root, f)
            out.append(os.path.relpath(p, folder) + ' ' + open(p, 'rb').read().hex()[:64])
if os.path.exists(sys.argv[2]):
    z = zipfile.ZipFile(sys.argv[2])
    out += ['zip ' + i.filename + ' ' + z.read(i).decode('utf-8') for i in z.infolist()]
import hashlib
print('\n'.join(l if len(l) < 100 else l[:60] + ' md5 ' + hashlib.md5(l.encode()).hexdigest() for l in out))
)";
  std::vector<std::string> argv = {"/usr/bin/python3", "-W", "ignore", "-c", script, dbf, zip};
  argv.insert(argv.end(), folders.begin(), folders.end());
  const auto r = tests::support::runCommand(argv);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  return r.output;
}

// The real program is killed at each file call of a pair's import in turn (the only pair of the run,
// after one imported before); the next run finishes the pair under its number, each step once, and
// leaves exactly what one run without a kill leaves. A kill after the counter was written and before
// the claim says so leaves a number that the archive program might as well have taken: then the
// next run leaves what one run leaves after a number taken elsewhere.
TEST_F(ArchiveImportTest, AnImportKilledAtAnyFileCallIsFinishedByTheNextRun) {
  capture("a", "<Field Name=\"TEXTFELD\">Erstes</Field><Field Name=\"OCR\">Text A</Field>");
  ASSERT_TRUE(DRIVVE());
  capture("b",
          "<Field Name=\"TEXTFELD\">Zweites</Field><Field Name=\"DOKUMENTENART\">Rechnung</Field>"
          "<Field Name=\"OCR-Text\">" +
              std::string(700, 'v') + " \xC3\x9C</Field><Barcode Value=\"0050004711\"/>");
  workAreas().closeAll();
  const std::string zipFolder = inst.data() + "/ZIP";
  const std::vector<std::string> folders = {dat2() + "/dbf", scan(), archive(), zipFolder};
  const std::filesystem::path saved = inst.root() + "/saved";
  std::filesystem::create_directories(saved);
  for (size_t i = 0; i < folders.size(); ++i) {
    std::filesystem::copy(folders[i], saved / std::to_string(i), std::filesystem::copy_options::recursive);
  }
  const auto restore = [&] {
    for (size_t i = 0; i < folders.size(); ++i) {
      std::filesystem::remove_all(folders[i]);
      std::filesystem::copy(saved / std::to_string(i), folders[i], std::filesystem::copy_options::recursive);
    }
  };
  const auto state = [&] {
    return importedState(dat2() + "/dbf", {scan(), archive(), zipFolder}, zipFolder + "/DATASCAN.ZIP");
  };
  ASSERT_EQ(inst.run({"016"}), 0);
  const std::string whole = state();
  ASSERT_THAT(whole, ::testing::HasSubstr("wid1000 3236|502"));
  ASSERT_THAT(whole, ::testing::HasSubstr("D2026/D0000502.PDF"));
  ASSERT_THAT(whole, ::testing::HasSubstr("zip b.xml"));
  restore();
  {
    auto taken = platform::dbf::Table::open(tablePath("wid1000"));
    taken->gotoRecord(2);
    ASSERT_TRUE(taken->rlock());
    taken->putNumber("NUMMER", 502);
    taken->commit();
  }
  ASSERT_EQ(inst.run({"016"}), 0);
  const std::string gapped = state();
  ASSERT_THAT(gapped, ::testing::HasSubstr("wid1000 3236|503"));
  ASSERT_THAT(gapped, ::testing::HasSubstr("D2026/D0000503.PDF"));

  int kills = 0;
  int gaps = 0;
  for (const char* call : {"open", "write", "pwrite", "ftruncate", "fsync", "rename", "unlink"}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(call) + " " + std::to_string(nth));
      restore();
      ::setenv("KORVAN_FILE_FAULT", (std::string(call) + ":" + std::to_string(nth) + ":kill").c_str(), 1);
      const int exit = inst.run({"016"});
      ::unsetenv("KORVAN_FILE_FAULT");
      if (exit == 0) break;
      ASSERT_EQ(exit, 128 + 9);
      ++kills;
      const std::string claim = scan() + "/B.DRV";
      const bool unproven = counter() == "3236|502" && std::filesystem::exists(claim) &&
                            tests::support::readFile(claim).find("GEZAEHLT=0") != std::string::npos;
      gaps += unproven;
      ASSERT_EQ(inst.run({"016"}), 0);
      ASSERT_EQ(state(), unproven ? gapped : whole);
    }
  }
  EXPECT_GT(kills, 40);
  EXPECT_GT(gaps, 0);
  // A PDF that is really missing is still reported once the number is taken.
  EXPECT_THAT(results(), ::testing::Not(Contains(::testing::HasSubstr("ERROR DRIVVE FILE"))));
}

// Claims as a killed run leaves them: one made just before the number was counted, while the archive
// program then took that number for a document of its own (its record holds it), and one of a pair
// finished but for the claim. The first pair gets the next free number, the second leaves nothing.
TEST_F(ArchiveImportTest, AClaimWhoseNumberWasTakenElsewhereGetsTheNextOne) {
  capture("b", "<Field Name=\"TEXTFELD\">B</Field>");
  tests::support::writeFile(scan() + "/B.DRV",
                            "NUMMER=501\r\nZAEHLER=500\r\nGEZAEHLT=0\r\nTAG=20260505\r\nZIP=0\r\nXML=b.xml\r\n");
  tests::support::writeFile(scan() + "/C.DRV",
                            "NUMMER=499\r\nZAEHLER=498\r\nGEZAEHLT=1\r\nTAG=20260505\r\nZIP=0\r\nXML=c.xml\r\n");
  {
    auto counter = platform::dbf::Table::open(tablePath("wid1000"));
    counter->gotoRecord(2);
    ASSERT_TRUE(counter->rlock());
    counter->putNumber("NUMMER", 501);
    counter->commit();
    auto documents = platform::dbf::Table::open(tablePath("wgz1000"));
    documents->appendRecord({{"IDNR", number(501)}, {"DATEI", text("D0000501.PDF")}});
  }
  EXPECT_TRUE(DRIVVE());
  EXPECT_EQ(counter(), "3236|502");
  EXPECT_THAT(documents(), ElementsAre("501|||||||||||||D0000501.PDF|||",
                                       "502|0|||B|2026-05-05|0|2|1|0||999||D0000502.PDF||2026-05-05|999"));
  EXPECT_EQ(tests::support::readFile(archive() + "/D2026/D0000502.PDF"), "%PDF-b");
  EXPECT_THAT(platform::path::listFiles(scan(), "*"), IsEmpty());
  EXPECT_THAT(zipEntries(), ElementsAre("b.xml"));
}

// The archive program writes its tables and holds their locks from a process of its own: the append
// lock (0x7FFFFFFE) or the file lock (the 0x07FFFFFF bytes below it) of a table with a structural CDX.
// A pair whose record or full text the lock keeps out stays claimed under its number, its XML file out
// of the zip; the next run finishes it, each record once, and says so in the result log.
TEST_F(ArchiveImportTest, APairWhoseTableStaysLockedIsFinishedByTheNextRun) {
  vfpTable("wgz1000", "ANAM D; ANVON N(3,0); IDNR N(10,0); BETREFF C(60); DATEI C(20)");
  vfpTable("wvt1000", "ANAM D; ANVON N(3,0); IDNR N(10,0); TEXT M");
  const tests::support::ByteRange appendLock{0x7FFFFFFEULL, 1};
  const tests::support::ByteRange fileLock{0x7FFFFFFEULL - 0x07FFFFFFULL, 0x07FFFFFFULL};
  struct Case {
    const char* table;
    tests::support::ByteRange lock;
  };
  long number = 500;
  for (const Case& c : {Case{"wgz1000", appendLock}, Case{"wgz1000", fileLock}, Case{"wvt1000", appendLock},
                        Case{"wvt1000", fileLock}}) {
    SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.lock.first));
    const std::string n = std::to_string(++number);
    char pdf[32];
    std::snprintf(pdf, sizeof pdf, "/D2026/D%07ld.PDF", number);
    clearLogs();
    capture("a", "<Field Name=\"TEXTFELD\">Brief " + n + "</Field><Field Name=\"OCR\">Text " + n + "</Field>");
    {
      tests::support::ForeignLocks archiveProgram(tablePath(c.table), {c.lock});
      ASSERT_TRUE(archiveProgram.held()) << archiveProgram.answer();
      EXPECT_TRUE(DRIVVE());
    }
    EXPECT_EQ(counter(), "3236|" + n);
    EXPECT_THAT(platform::path::listFiles(scan(), "*"), ElementsAre("A.DRV", "a.xml"));
    EXPECT_EQ(tests::support::readFile(archive() + pdf), "%PDF-a");
    if (number == 501) {
      EXPECT_FALSE(std::filesystem::exists(zipPath()));
    } else {
      EXPECT_EQ(zipEntries().size(), static_cast<size_t>(number - 501));
    }
    // One wait, whichever lock it is, and one line that says which table kept the pair.
    const std::vector<std::string> t = traces();
    EXPECT_EQ(std::count(t.begin(), t.end(), "ERROR APPEND " + std::string(c.table) + ".dbf"), 1);
    EXPECT_THAT(results(), ElementsAre("DRIVVE GESPERRT " + std::string(c.table) + ".dbf " + scan() + "/a.xml"));

    EXPECT_TRUE(DRIVVE());
    EXPECT_EQ(counter(), "3236|" + n);
    const std::vector<std::string> documents = dump(tablePath("wgz1000"), "IDNR,BETREFF,DATEI");
    EXPECT_EQ(documents.size(), static_cast<size_t>(number - 500));
    EXPECT_EQ(documents.back(), n + "|Brief " + n + "|" + std::string(pdf + 7));
    const std::vector<std::string> texts = dump(tablePath("wvt1000"), "IDNR,TEXT");
    EXPECT_EQ(texts.size(), static_cast<size_t>(number - 500));
    EXPECT_EQ(texts.back(), n + "|Text " + n);
    EXPECT_THAT(platform::path::listFiles(scan(), "*"), IsEmpty());
    EXPECT_EQ(zipEntries(), std::vector<std::string>(static_cast<size_t>(number - 500), "a.xml"));
    EXPECT_THAT(results(), ElementsAre("DRIVVE GESPERRT " + std::string(c.table) + ".dbf " + scan() + "/a.xml",
                                       "DRIVVE NACHGETRAGEN " + n + " " + scan() + "/a.xml"));
    if (HasFailure()) return;
  }
}

// Killed after its claim and before the counter was written, while the archive program, from a
// process of its own, takes that number: before it wrote its record, and once it stored its own
// D<number>.PDF. The claim cannot prove the number ours, so the next run takes a fresh one: no two
// records share a number, and neither the scan nor the archive program's file is lost.
TEST_F(ArchiveImportTest, AClaimNotYetCountedTakesAFreshNumberOnceTheCounterMoved) {
  for (const bool storedItsPdf : {false, true}) {
    SCOPED_TRACE(storedItsPdf ? "archive program's PDF stored" : "archive program's record not yet written");
    cdxTable("wid1000", fieldsOf({{"IDNR", "N10"}, {"NUMMER", "N10"}}),
             {{{"IDNR", number(1)}, {"NUMMER", number(7)}}, {{"IDNR", number(3236)}, {"NUMMER", number(500)}}});
    archiveProgramTables();
    std::filesystem::remove_all(archive());
    std::filesystem::create_directories(archive());
    std::filesystem::remove_all(inst.data() + "/ZIP");
    clearLogs();
    capture("b", "<Field Name=\"TEXTFELD\">B</Field><Field Name=\"OCR\">Text B</Field>");
    ASSERT_EQ(runKilled("pwrite", 1, "wid1000"), 128 + 9);
    ASSERT_THAT(tests::support::readFile(scan() + "/B.DRV"), ::testing::HasSubstr("GEZAEHLT=0"));
    ASSERT_EQ(counter(), "3236|500");

    const auto taken = archiveProgram({"number", tablePath("wid1000")});
    ASSERT_EQ(taken.exitCode, 0) << taken.errors;
    ASSERT_EQ(taken.output, "501\n");
    if (storedItsPdf) tests::support::writeFile(archive() + "/D2026/D0000501.PDF", "%PDF-Archiv");
    ASSERT_EQ(inst.run({"016"}), 0);
    const auto stored = archiveProgram({"store", tablePath("wgz1000"), "501"});
    ASSERT_EQ(stored.exitCode, 0) << stored.errors;

    EXPECT_EQ(counter(), "3236|502");
    EXPECT_THAT(dump(tablePath("wgz1000"), "IDNR,BETREFF,DATEI"),
                ElementsAre("502|B|D0000502.PDF", "501|Archiv|D0000501.PDF"));
    EXPECT_THAT(dump(tablePath("wvt1000"), "IDNR,TEXT"), ElementsAre("502|Text B"));
    EXPECT_EQ(tests::support::readFile(archive() + "/D2026/D0000502.PDF"), "%PDF-b");
    if (storedItsPdf) {
      EXPECT_EQ(tests::support::readFile(archive() + "/D2026/D0000501.PDF"), "%PDF-Archiv");
    } else {
      EXPECT_FALSE(std::filesystem::exists(archive() + "/D2026/D0000501.PDF"));
    }
    EXPECT_THAT(platform::path::listFiles(scan(), "*"), IsEmpty());
    EXPECT_THAT(zipEntries(), ElementsAre("b.xml"));
    EXPECT_THAT(results(), ElementsAre("DRIVVE NACHGETRAGEN 502 " + scan() + "/b.xml"));
  }
}

// A file under the pair's number that is not the scan's copy (other bytes) is not taken for it: the
// scan stays, with its claim, and the result log says so.
TEST_F(ArchiveImportTest, AScanIsKeptWhileItsNumberHoldsAnotherFile) {
  capture("b", "<Field Name=\"TEXTFELD\">B</Field>");
  tests::support::writeFile(scan() + "/B.DRV",
                            "NUMMER=501\r\nZAEHLER=500\r\nGEZAEHLT=1\r\nTAG=20260506\r\nZIP=0\r\nXML=b.xml\r\n");
  tests::support::writeFile(archive() + "/D2026/D0000501.PDF", "%PDF-Archiv");
  EXPECT_TRUE(DRIVVE());
  EXPECT_EQ(tests::support::readFile(archive() + "/D2026/D0000501.PDF"), "%PDF-Archiv");
  EXPECT_THAT(platform::path::listFiles(scan(), "*"), ElementsAre("B.DRV", "b.pdf", "b.xml"));
  EXPECT_THAT(documents(), IsEmpty());
  EXPECT_THAT(results(), ElementsAre("ERROR DRIVVE COPY " + scan() + "/b.pdf -> " + archive() + "/D2026/D0000501.PDF"));

  // Its copy, left by a run stopped before it let go of the scan, is.
  tests::support::writeFile(archive() + "/D2026/D0000501.PDF", "%PDF-b");
  EXPECT_TRUE(DRIVVE());
  EXPECT_THAT(platform::path::listFiles(scan(), "*"), IsEmpty());
  EXPECT_THAT(documents(), ElementsAre("501|0|||B|2026-05-06|0|2|1|0||999||D0000501.PDF||2026-05-06|999"));
}

// A pair left by a held lock resumes after other pairs went into the zip, and is killed after its
// own append: the next run finds its entry behind theirs and does not add it again.
TEST_F(ArchiveImportTest, AResumedPairKilledAfterItsAppendIsInTheZipOnce) {
  archiveProgramTables();
  capture("z", "<Field Name=\"TEXTFELD\">Z</Field>");
  {
    tests::support::ForeignLocks archiveProgram(tablePath("wgz1000"), {{0x40000000ULL, 1}});
    ASSERT_TRUE(archiveProgram.held()) << archiveProgram.answer();
    workAreas().closeAll();
    ASSERT_EQ(inst.run({"016"}), 0);
  }
  ASSERT_THAT(tests::support::readFile(scan() + "/Z.DRV"), ::testing::HasSubstr("ZIP=0"));
  capture("b", "<Field Name=\"TEXTFELD\">B</Field>");
  capture("c", "<Field Name=\"TEXTFELD\">C</Field>");
  ASSERT_EQ(runKilled("unlink", 1, "/z.xml"), 128 + 9);
  ASSERT_THAT(zipEntries(), ElementsAre("b.xml", "c.xml", "z.xml"));

  ASSERT_EQ(inst.run({"016"}), 0);
  EXPECT_THAT(zipEntries(), ElementsAre("b.xml", "c.xml", "z.xml"));
  EXPECT_THAT(platform::path::listFiles(scan(), "*"), IsEmpty());
  EXPECT_THAT(dump(tablePath("wgz1000"), "IDNR,BETREFF"), ElementsAre("502|B", "503|C", "501|Z"));
  EXPECT_THAT(results(), ElementsAre("DRIVVE GESPERRT wgz1000.dbf " + scan() + "/z.xml",
                                     "DRIVVE NACHGETRAGEN 501 " + scan() + "/z.xml"));
}

// The archive program holds wgz1000's append lock while several pairs wait, and wants a number: the
// run lets go of the counter record before it waits for wgz1000 (the archive program has it while
// the job still waits), waits once, and leaves the other pairs whole for the next run, with one
// result-log line.
TEST_F(ArchiveImportTest, AHeldTableLeavesTheRestAfterOneWaitAndTheCounterFree) {
  archiveProgramTables();
  const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
  for (const std::string& name : names) capture(name, "<Field Name=\"TEXTFELD\">" + name + "</Field>");
  workAreas().closeAll();
  const std::string ready = inst.root() + "/ready";
  tests::support::CommandResult other;
  std::thread archive([&] {
    other = archiveProgram({"wait", tablePath("wid1000"), tablePath("wgz1000"), scan() + "/A.DRV", inst.traceLog(),
                            inst.resultLog(), ready});
  });
  int exit = -1;
  if (tests::support::waitUntil([&] { return std::filesystem::exists(ready); })) exit = inst.run({"016"});
  archive.join();
  ASSERT_EQ(other.exitCode, 0) << other.errors;
  ASSERT_EQ(exit, 0);
  // When the archive program had the counter record, the job had not yet given up on wgz1000.
  EXPECT_EQ(other.output, "counter 0 0\n");
  EXPECT_EQ(counter(), "3236|501");
  EXPECT_THAT(platform::path::listFiles(scan(), "*"),
              ElementsAre("A.DRV", "a.xml", "b.pdf", "b.xml", "c.pdf", "c.xml", "d.pdf", "d.xml", "e.pdf", "e.xml"));
  const std::vector<std::string> t = traces();
  EXPECT_EQ(std::count(t.begin(), t.end(), "ERROR APPEND wgz1000.dbf"), 1);
  EXPECT_THAT(results(), ElementsAre("DRIVVE GESPERRT wgz1000.dbf " + scan() + "/a.xml"));

  ASSERT_EQ(inst.run({"016"}), 0);
  EXPECT_THAT(dump(tablePath("wgz1000"), "IDNR,BETREFF"), ElementsAre("501|a", "502|b", "503|c", "504|d", "505|e"));
  EXPECT_THAT(platform::path::listFiles(scan(), "*"), IsEmpty());
  EXPECT_THAT(zipEntries(), ElementsAre("a.xml", "b.xml", "c.xml", "d.xml", "e.xml"));
}

// While another import runs, a second one leaves every pair to it.
TEST_F(ArchiveImportTest, ASecondImportLeavesThePairsToTheFirst) {
  capture("a", "<Field Name=\"TEXTFELD\">A</Field>");
  {
    const platform::lock::NamedLock first = platform::lock::NamedLock::tryCreate("DRIVVE");
    ASSERT_TRUE(first.owned());
    workAreas().closeAll();
    ASSERT_EQ(inst.run({"016"}), 0);
    EXPECT_THAT(platform::path::listFiles(scan(), "*"), ElementsAre("a.pdf", "a.xml"));
  }
  ASSERT_EQ(inst.run({"016"}), 0);
  EXPECT_THAT(platform::path::listFiles(scan(), "*"), IsEmpty());
  EXPECT_EQ(counter(), "3236|501");
}

// Without its lock a run could take up the pairs and numbers of another one at the same time: where
// the lock file cannot be opened, a run as the tool's account imports nothing and says why in the
// result log and on standard error. A FIFO that a member put at the lock's name (and at the logs'
// locks) is not waited on. With a lock folder it may use, the same run imports the pair.
TEST_F(ArchiveImportTest, NoLockNoImport) {
  capture("a", "<Field Name=\"TEXTFELD\">A</Field>");
  const uid_t user = tests::support::unusedUser();
  const gid_t group = tests::support::unusedGroup();
  KORVAN_NEED_PEER(accountMissing());
  ASSERT_NO_FATAL_FAILURE(handOver(user, group));
  const std::string roots = inst.root() + "/run";
  std::filesystem::create_directories(roots + "/readonly");
  std::filesystem::create_directories(roots + "/fifos");
  for (const char* name : {"/DRIVVE.lck", "/logbuch.lck", "/debbuch.lck"}) {
    // Another member's, which the group may read (a blocking open for reading would wait for a writer).
    const std::string fifo = roots + "/fifos" + name;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0640), 0);
    ASSERT_EQ(::chmod(fifo.c_str(), 0640), 0);
    ASSERT_EQ(::chown(fifo.c_str(), 0, group), 0);
  }
  ASSERT_EQ(::chown((roots + "/fifos").c_str(), user, group), 0);
  struct Case {
    const char* what;
    std::string folder;
    const char* why;
  };
  for (const Case& c : {Case{"not there and not to be made", roots + "/korvan", "No such file or directory"},
                        Case{"not writable", roots + "/readonly", "Permission denied"},
                        Case{"a FIFO at its name", roots + "/fifos", "not a regular file"}}) {
    SCOPED_TRACE(c.what);
    clearLogs();
    const std::string file = c.folder + "/DRIVVE.lck";
    tests::support::CommandResult r;
    {
      const tests::support::ScopedVariable locks("KORVAN_LOCKDIR", c.folder);
      r = runAs(user, group);
    }
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_THAT(r.errors, ::testing::HasSubstr("telmic: error: the archive import's lock " + file +
                                               " cannot be taken (" + c.why + "): nothing imported.\n"));
    if (c.folder == roots + "/fifos") {
      EXPECT_THAT(r.errors,
                  ::testing::HasSubstr("lock file " + file + " is a FIFO, not a regular file: refused; remove it\n"));
    }
    EXPECT_THAT(results(), ElementsAre("ERROR DRIVVE SPERRE " + file));
    EXPECT_EQ(counter(), "3236|500");
    EXPECT_THAT(documents(), IsEmpty());
    EXPECT_THAT(platform::path::listFiles(scan(), "*"), ElementsAre("a.pdf", "a.xml"));
    EXPECT_FALSE(std::filesystem::exists(zipPath()));
  }
  clearLogs();
  const auto r = runAs(user, group);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_THAT(results(), IsEmpty());
  EXPECT_EQ(counter(), "3236|501");
  EXPECT_THAT(dump(tablePath("wgz1000"), "IDNR,BETREFF"), ElementsAre("501|A"));
  EXPECT_THAT(platform::path::listFiles(scan(), "*"), IsEmpty());
}

// A scan share where the tool's account may add files but not remove the capture product's (a sticky
// group folder): a pair whose XML file or scan stays after it was archived keeps its claim, so that
// later runs neither count it nor zip it again; the result log names the file once. Once the folder
// lets the account remove them, the next run does, and the claim goes.
TEST_F(ArchiveImportTest, AFileThatCannotBeRemovedIsArchivedOnce) {
  const uid_t user = tests::support::unusedUser();
  const gid_t group = tests::support::unusedGroup();
  KORVAN_NEED_PEER(accountMissing());
  ASSERT_NO_FATAL_FAILURE(handOver(user, group));
  ASSERT_EQ(::chown(scan().c_str(), 0, group), 0);
  struct Case {
    const char* what;
    bool xmlStays;
    bool scanStays;
  };
  long number = 500;
  for (const Case& c : {Case{"the XML file", true, false}, Case{"the scan", false, true}, Case{"both", true, true}}) {
    SCOPED_TRACE(c.what);
    const std::string n = std::to_string(++number);
    clearLogs();
    ASSERT_EQ(::chmod(scan().c_str(), 01770), 0);
    capture("a", "<Field Name=\"TEXTFELD\">Brief " + n + "</Field>");
    // The capture product's files are root's; those the account may remove are its own.
    for (const auto& [removable, file] : {std::pair{!c.xmlStays, "/a.xml"}, std::pair{!c.scanStays, "/a.pdf"}}) {
      if (removable) {
        ASSERT_EQ(::chown((scan() + file).c_str(), user, group), 0) << file;
      }
    }
    std::vector<std::string> said;
    std::vector<std::string> left = {"A.DRV"};
    if (c.scanStays) left.push_back("a.pdf");
    if (c.xmlStays) left.push_back("a.xml");
    if (c.xmlStays) said.push_back("ERROR DRIVVE LOESCHEN " + n + " " + scan() + "/a.xml");
    if (c.scanStays) said.push_back("ERROR DRIVVE LOESCHEN " + n + " " + scan() + "/a.pdf");
    const auto archivedOnce = [&] {
      EXPECT_EQ(counter(), "3236|" + n);
      const std::vector<std::string> records = dump(tablePath("wgz1000"), "IDNR,BETREFF");
      EXPECT_EQ(records.size(), static_cast<size_t>(number - 500));
      EXPECT_THAT(records, Contains(n + "|Brief " + n));
      EXPECT_EQ(zipEntries(), std::vector<std::string>(static_cast<size_t>(number - 500), "a.xml"));
      char pdf[32];
      std::snprintf(pdf, sizeof pdf, "/D2026/D%07ld.PDF", number);
      EXPECT_EQ(tests::support::readFile(archive() + pdf), "%PDF-a");
      EXPECT_EQ(results(), said);
    };
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      const auto r = runAs(user, group);
      ASSERT_EQ(r.exitCode, 0) << r.errors;
      archivedOnce();
      EXPECT_EQ(platform::path::listFiles(scan(), "*"), left);
    }
    ASSERT_EQ(::chmod(scan().c_str(), 0770), 0);
    const auto r = runAs(user, group);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    archivedOnce();
    EXPECT_THAT(platform::path::listFiles(scan(), "*"), IsEmpty());
    if (HasFailure()) return;
  }
}

// The capture product writes a new document under the names of a pair that stays finished because its
// XML file cannot be removed (root's, in a sticky share): written anew (a new file renamed over the
// name) or rewritten in place. The new document is a pair of its own: its own number, record, zip
// entry and archived scan; the old pair's claim lets go of the names and the new pair's takes them.
TEST_F(ArchiveImportTest, ANewDocumentUnderAFinishedPairsNamesIsImportedUnderItsOwnNumber) {
  const uid_t user = tests::support::unusedUser();
  const gid_t group = tests::support::unusedGroup();
  KORVAN_NEED_PEER(accountMissing());
  ASSERT_NO_FATAL_FAILURE(handOver(user, group));
  ASSERT_EQ(::chown(scan().c_str(), 0, group), 0);
  ASSERT_EQ(::chmod(scan().c_str(), 01770), 0);
  const std::string xml = scan() + "/a.xml";
  const auto document = [](const std::string& text) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document><Field Name=\"TEXTFELD\">" + text +
           "</Field></Document>\n";
  };
  const auto lastZipEntry = [&] {
    return tests::support::outputOf({"/usr/bin/python3", "-c",
                                     "import zipfile,sys\nz = zipfile.ZipFile(sys.argv[1])\n"
                                     "print(z.read(z.infolist()[-1]).decode(), end='')",
                                     zipPath()});
  };
  struct Case {
    const char* what;
    bool inPlace;
  };
  long number = 500;
  for (const Case& c : {Case{"written anew", false}, Case{"rewritten in place", true}}) {
    SCOPED_TRACE(c.what);
    clearLogs();
    for (const auto& entry : std::filesystem::directory_iterator(scan())) std::filesystem::remove(entry.path());
    const std::string first = std::to_string(++number);
    capture("a", "<Field Name=\"TEXTFELD\">Brief " + first + "</Field>");
    ASSERT_EQ(::chown((scan() + "/a.pdf").c_str(), user, group), 0);
    ASSERT_EQ(runAs(user, group).exitCode, 0);
    ASSERT_THAT(tests::support::readFile(scan() + "/A.DRV"), ::testing::HasSubstr("FERTIG=X\r\n"));

    const std::string next = std::to_string(++number);
    const std::string fresh = document("Neu " + next);
    if (c.inPlace) {
      const int fd = ::open(xml.c_str(), O_WRONLY | O_TRUNC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, fresh.data(), fresh.size()), static_cast<ssize_t>(fresh.size()));
      ::close(fd);
    } else {
      tests::support::writeFile(scan() + "/a.tmp", fresh);
      std::filesystem::rename(scan() + "/a.tmp", xml);
    }
    tests::support::writeFile(scan() + "/a.pdf", "%PDF-neu " + next);
    ASSERT_EQ(::chown((scan() + "/a.pdf").c_str(), user, group), 0);
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      ASSERT_EQ(runAs(user, group).exitCode, 0);
      EXPECT_EQ(counter(), "3236|" + next);
      const std::vector<std::string> records = dump(tablePath("wgz1000"), "IDNR,BETREFF");
      EXPECT_EQ(records.size(), static_cast<size_t>(number - 500));
      EXPECT_THAT(records, Contains(next + "|Neu " + next));
      EXPECT_EQ(zipEntries().size(), static_cast<size_t>(number - 500));
      EXPECT_EQ(lastZipEntry(), fresh);
      EXPECT_EQ(tests::support::readFile(archive() + "/D2026/D0000" + next + ".PDF"), "%PDF-neu " + next);
      EXPECT_EQ(tests::support::readFile(xml), fresh);
      EXPECT_THAT(tests::support::readFile(scan() + "/A.DRV"), ::testing::HasSubstr("NUMMER=" + next + "\r\n"));
      EXPECT_THAT(platform::path::listFiles(scan(), "*"), ElementsAre("A.DRV", "a.xml"));
      EXPECT_THAT(results(), ElementsAre("ERROR DRIVVE LOESCHEN " + first + " " + xml,
                                         "ERROR DRIVVE LOESCHEN " + next + " " + xml));
    }
    if (HasFailure()) return;
  }
}

// A pair whose XML file stays is said once in the result log: also when the run is killed after the
// line and before its claim is marked finished, and when the claim cannot be marked at all (every run
// then finds the pair unfinished and takes it up again).
TEST_F(ArchiveImportTest, AFileLeftIsSaidOnceWhateverBecomesOfTheMark) {
  const uid_t user = tests::support::unusedUser();
  const gid_t group = tests::support::unusedGroup();
  KORVAN_NEED_PEER(accountMissing());
  ASSERT_NO_FATAL_FAILURE(handOver(user, group));
  ASSERT_EQ(::chown(scan().c_str(), 0, group), 0);
  ASSERT_EQ(::chmod(scan().c_str(), 01770), 0);
  const std::string xml = scan() + "/a.xml";
  const std::string claim = scan() + "/A.DRV";
  struct Case {
    const char* what;
    std::vector<std::string> faults;  // one run each: the claim's renames are its number, its count, its mark
    std::vector<std::string> said;
  };
  long number = 500;
  for (const Case& c :
       {Case{"killed between the line and the mark", {"rename:3:kill@A.DRV", ""}, {"LOESCHEN", "NACHGETRAGEN"}},
        Case{"the mark cannot be written",
             {"rename:3:28@A.DRV", "rename:1:28@A.DRV", "rename:1:28@A.DRV"},
             {"LOESCHEN", "CLAIM", "NACHGETRAGEN"}}}) {
    SCOPED_TRACE(c.what);
    clearLogs();
    for (const auto& entry : std::filesystem::directory_iterator(scan())) std::filesystem::remove(entry.path());
    const std::string n = std::to_string(++number);
    capture("a", "<Field Name=\"TEXTFELD\">Brief " + n + "</Field>");
    ASSERT_EQ(::chown((scan() + "/a.pdf").c_str(), user, group), 0);
    for (const std::string& fault : c.faults) {
      SCOPED_TRACE(fault);
      const tests::support::ScopedVariable seam("KORVAN_FILE_FAULT", fault);
      const int exit = runAs(user, group).exitCode;
      EXPECT_EQ(exit, fault.find("kill") != std::string::npos ? 128 + 9 : 0);
    }
    std::vector<std::string> lines;
    for (const std::string& line : c.said) {
      lines.push_back(line == "LOESCHEN" ? "ERROR DRIVVE LOESCHEN " + n + " " + xml
                      : line == "CLAIM"  ? "ERROR DRIVVE CLAIM " + claim
                                         : "DRIVVE NACHGETRAGEN " + n + " " + xml);
    }
    EXPECT_EQ(results(), lines);
    EXPECT_EQ(counter(), "3236|" + n);
    EXPECT_EQ(zipEntries().size(), static_cast<size_t>(number - 500));
    if (HasFailure()) return;
  }
}

// DATASCAN.ZIP grows every day and is never rotated: a pair reads only the end record and the
// directory of it, in blocks, whatever the archive holds. Counted against archives of Python's making,
// read back by Python and unzip with the new entry last.
TEST_F(ArchiveImportTest, APairReadsTheZipInBlocksWhateverItHolds) {
  std::vector<int> reads;
  for (int entries : {50, 5000}) {
    pythonZip(entries);
    capture("a", "<Field Name=\"TEXTFELD\">A</Field>", false);
    platform::file::FaultInjection::Fault count;
    count.call = platform::file::Call::kPread;
    count.nth = platform::file::FaultInjection::kEvery;
    count.pathPart = "DATASCAN.ZIP";
    {
      platform::file::FaultInjection counted(count);
      EXPECT_TRUE(DRIVVE());
      reads.push_back(counted.seen());
    }
    const std::vector<std::string> names = zipEntries();
    ASSERT_EQ(names.size(), static_cast<size_t>(entries + 1));
    EXPECT_EQ(names.back(), "a.xml");
    EXPECT_TRUE(zipTestsGood());
  }
  // 600 KB of archive, 280 KB of it directory: a block or two more, where reading each entry's
  // fields took hundreds of thousands.
  EXPECT_LE(reads[1], reads[0] + 8) << reads[0];
}

// A kill during an append leaves the zip unreadable to others; every run puts it back, also one that
// finds nothing to import.
TEST_F(ArchiveImportTest, EveryRunPutsBackAZipWhoseAppendWasCutOff) {
  pythonZip(3);
  const std::string more = inst.root() + "/later.xml";
  tests::support::writeFile(more, std::string(20000, 'x'));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    platform::file::FaultInjection kill(platform::file::Call::kPwrite, 2,
                                        platform::file::FaultInjection::Action::kKill);
    ::_exit(platform::zip::add(zipPath(), {more}, 9, platform::zip::Folders::kWithout) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  ASSERT_FALSE(zipTestsGood());

  EXPECT_TRUE(DRIVVE());
  EXPECT_TRUE(zipTestsGood());
  EXPECT_THAT(zipEntries(), ElementsAre("S000000.xml", "S000001.xml", "S000002.xml"));
  EXPECT_THAT(platform::path::listFiles(inst.data() + "/ZIP", "*"), ElementsAre("DATASCAN.ZIP"));
}

}  // namespace
}  // namespace tool::partners
