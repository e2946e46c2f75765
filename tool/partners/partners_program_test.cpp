// Jobs "016" and "017" and request "09" through the real telmic: the ODBC driver manager of the
// started program finds the tests' odbcinst.ini through the inherited ODBCSYSINI.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/path/path.h"
#include "tests/support/posix_locks.h"
#include "tool/partners/partners_test_support.h"

namespace tool::partners {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using namespace testing;

using PartnersProgramTest = DatabaseTest;

TEST_F(PartnersProgramTest, Job017ExportsTheDevicesAndRequest09TheArchiveIndex) {
  // Technik, Standort and Archiv are created in one client call, their definitions joined by a
  // semicolon, in the scratch database that both server sections point to.
  client(deviceTablesSql() + ";" + archiveTableSql());
  // One device: TS04 is expected as Technik.idnr and TS08 as idli, which is also the key of its
  // location in KS1000. TS12 is expected as modell and TS31 as vertrag.
  officeTable("ts1000", exportedDeviceFields(),
              {{{"TS04", number(4711)}, {"TS08", number(1000005)}, {"TS12", text("MP C3004")}, {"TS31", text("V-1")}}});
  // TV1000 holds no rows. The index tags of TV1000 and KS1000 are given as pairs of tag name and
  // key field.
  officeTable("tv1000", contractFields(), {}, {{"tv1001", "TV04"}});
  officeTable("ks1000", locationFields(), {{{"KS04", number(1000005)}, {"KS07", text("Nord")}}}, {{"ks1005", "KS04"}});
  const std::string dms = inst.data() + "/dms";
  // barcode.dbf lies in the data folder's dms directory and holds one document whose CODE has
  // leading zeros.
  barcodeTable(dms + "/barcode.dbf",
               {{{"CODE", text("0050001234")}, {"R_KDNR", number(1000005)}, {"PERSON", text("007 Meier")}}});
  // The CRLF settings give installation 0042, the second data folder and both server sections.
  // FILE=Archiv lands in [DUSKAR] because it follows that section's lines.
  inst.setIni("[SYSTEM]\r\nIDNR=0042\r\nDAT2=" + dat2() + "\r\n[SONSTIGE]\r\nSET2=1\r\n" + serverSettings("TAMUXIS") +
              serverSettings("DUSKAR") + "FILE=Archiv\r\n");

  ASSERT_EQ(inst.run({"017"}), 0);
  EXPECT_EQ(client("SELECT idnr, idli, modell, vertrag FROM Technik"), "4711\t1000005\tMP C3004\tV-1\n");
  EXPECT_EQ(client("SELECT kdnr, name1 FROM Standort"), "1000005\tNord\n");
  EXPECT_THAT(traces(), IsSupersetOf({"TAMUXIS START", "TAMUXIS STOP", "Auftrag 017 ohne Fehler"}));

  // The print processing leaves request "09" as <document id>.job.
  clearLogs();
  // The job file carries the request code and the document id on separate CRLF lines in tmp, where
  // job 011 finds it.
  tests::support::writeFile(inst.data() + "/tmp/0050001234.job", "09\r\n0050001234\r\n");
  ASSERT_EQ(inst.run({"011"}), 0) << tests::support::readFile(inst.resultLog());
  // Barcode is BIGINT, so CODE 0050001234 arrives as 50001234. PERSON arrives split into its
  // leading number and the name after it.
  EXPECT_EQ(client("SELECT Barcode, KdNrRe, MitarbeiterNr, MitarbeiterName FROM Archiv"),
            "50001234\t1000005\t007\tMeier\n");
  // No SQL line appears, because without TEST above 1 only a failed statement is traced.
  EXPECT_THAT(traces(), ElementsAre("Job User 005", "User 005 ", "Auftrag 011 ohne Fehler"));
  EXPECT_FALSE(std::filesystem::exists(inst.data() + "/tmp/0050001234.job"));
}

TEST_F(PartnersProgramTest, Job016ImportsACapturedDocument) {
  const std::string scan = inst.root() + "/scan";
  // The XML's TEXTFELD value is the BETREFF expected below, and the PDF shares the XML's base
  // name.
  tests::support::writeFile(scan + "/Scan1.xml", "<Document><Field Name=\"TEXTFELD\">Lieferung</Field></Document>");
  tests::support::writeFile(scan + "/Scan1.pdf", "%PDF-1");
  // wid1000 and wgz1000 start empty, each with a CDX tag idnr on IDNR, created on an exclusive
  // open.
  for (const auto& [name, fields] : std::vector<std::pair<std::string, std::vector<platform::dbf::FieldDef>>>{
           {"wid1000", fieldsOf({{"IDNR", "N10"}, {"NUMMER", "N10"}})},
           {"wgz1000", fieldsOf({{"IDNR", "N10"}, {"BETREFF", "C60"}, {"DATEI", "C20"}, {"DATUM", "D8"}})}}) {
    const std::string path = dat2() + "/dbf/" + name + ".dbf";
    portal::testing::writeTable(path, fields, {});
    platform::dbf::OpenOptions exclusive;
    exclusive.shared = false;
    platform::dbf::Table::open(path, exclusive)->createTag("idnr", "IDNR");
  }
  inst.setIni("[SYSTEM]\r\nDAT2=" + dat2() + "\r\n[DRIVVE]\r\nPATH=" + scan + "\r\n");
  ASSERT_EQ(inst.run({"016"}), 0);
  // With an empty counter table the first document gets number 1. DATEI is D plus the number
  // padded to seven digits, so 1 gives D0000001.PDF.
  EXPECT_THAT(dump(dat2() + "/dbf/wgz1000.dbf", "IDNR,BETREFF,DATEI"), ElementsAre("1|Lieferung|D0000001.PDF"));
  // Both scan files are gone after the import.
  EXPECT_THAT(platform::path::listFiles(scan, "*"), ElementsAre());
  EXPECT_THAT(traces(), Contains("Auftrag 016 ohne Fehler"));
  EXPECT_EQ(traces().front(), "DRIVVE START");
}

// The archive program (a Visual FoxPro application) holds the counter record with a plain POSIX lock
// on its byte: a table with a structural CDX locks record n at 0x7FFFFFFE - n. The pair waits for a
// run after the lock is gone.
TEST_F(PartnersProgramTest, Job016LeavesThePairWhileTheArchiveProgramHoldsTheCounter) {
  const std::string scan = inst.root() + "/scan";
  tests::support::writeFile(scan + "/Scan1.xml", "<Document><Field Name=\"TEXTFELD\">Lieferung</Field></Document>");
  tests::support::writeFile(scan + "/Scan1.pdf", "%PDF-1");
  const std::string counter = dat2() + "/dbf/wid1000.dbf";
  const std::string documents = dat2() + "/dbf/wgz1000.dbf";
  std::filesystem::create_directories(dat2() + "/dbf");
  // The counter table is written by the Python dbf package as a vfp table in code page cp850,
  // holding one record with IDNR 3236 and NUMMER 500; its CDX tag is added in the loop below.
  const auto written = tests::support::runCommand(
      {"/usr/bin/python3", "-c",
       "import dbf,sys\n"
       "t = dbf.Table(sys.argv[1], 'IDNR N(10,0); NUMMER N(10,0)', dbf_type='vfp', codepage='cp850')\n"
       "t.open(dbf.READ_WRITE)\nt.append((3236, 500))\nt.close()",
       counter});
  ASSERT_EQ(written.exitCode, 0) << written.errors;
  portal::testing::writeTable(documents,
                              fieldsOf({{"IDNR", "N10"}, {"BETREFF", "C60"}, {"DATEI", "C20"}, {"DATUM", "D8"}}), {});
  for (const std::string& path : {counter, documents}) {
    platform::dbf::OpenOptions exclusive;
    exclusive.shared = false;
    platform::dbf::Table::open(path, exclusive)->createTag("idnr", "IDNR");
  }
  inst.setIni("[SYSTEM]\r\nDAT2=" + dat2() + "\r\n[DRIVVE]\r\nPATH=" + scan + "\r\n");
  {
    // The lock covers one byte at 0x7FFFFFFE - 1, which is record 1's lock byte under the rule
    // above, and it lasts until this block ends.
    tests::support::ForeignLocks archiveProgram(counter, {{0x7FFFFFFEULL - 1, 1}});
    ASSERT_TRUE(archiveProgram.held()) << archiveProgram.answer();
    // The run still exits 0 while the counter record is held.
    ASSERT_EQ(inst.run({"016"}), 0);
  }
  // Nothing changed: the counter is unchanged, there is no document record, both scan files are in
  // place and no DATASCAN.ZIP exists.
  EXPECT_THAT(dump(counter, "IDNR,NUMMER"), ElementsAre("3236|500"));
  EXPECT_THAT(dump(documents, "IDNR,BETREFF,DATEI"), ElementsAre());
  EXPECT_THAT(platform::path::listFiles(scan, "*"), ElementsAre("Scan1.pdf", "Scan1.xml"));
  EXPECT_FALSE(std::filesystem::exists(inst.data() + "/ZIP/DATASCAN.ZIP"));

  // With the lock released, the next run raises NUMMER from 500 to 501 and files the document as
  // 501 with DATEI D0000501.PDF.
  ASSERT_EQ(inst.run({"016"}), 0);
  EXPECT_THAT(dump(counter, "IDNR,NUMMER"), ElementsAre("3236|501"));
  EXPECT_THAT(dump(documents, "IDNR,BETREFF,DATEI"), ElementsAre("501|Lieferung|D0000501.PDF"));
  EXPECT_THAT(platform::path::listFiles(scan, "*"), ElementsAre());
}

}  // namespace
}  // namespace tool::partners
