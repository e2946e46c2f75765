/*
 * Checks INIREAD against INI files written into a test folder. It covers where settings come from
 * when the data INI redirects PATH, the defaults when nothing is set, and the printer and form
 * tables with their trace lines. It also covers the listing of spooler queues. The state starts
 * with prog as data folder and a clock at 10.03.26 12:00:00, so default dates and trace stamps are
 * known.
 */
#include "service/ini_read.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/spooler.h"
#include "tests/support/test_folder.h"

namespace service {
namespace {

using tests::support::readFile;
using tests::support::TestFolder;

class IniReadTest : public ::testing::Test {
 protected:
  // With the spooler pointed at an unused socket, no printer is listed or traced unless a test
  // starts its own spooler.
  IniReadTest() : clock({2026, 3, 10, 12, 0, 0}), state(folder.file("prog"), "korvan", "korvan", clock) {
    ::setenv("KORVAN_LOCKDIR", folder.file("locks").c_str(), 1);
    // No spooler answers here.
    ::setenv("CUPS_SERVER", folder.file("no-spooler.sock").c_str(), 1);
  }

  TestFolder folder;
  platform::clock::TestClock clock;
  ServiceState state;
};

TEST_F(IniReadTest, SettingsComeFromTheFolderTheDataIniNames) {
  const std::string other = folder.file("other");
  // IDNR and DOUT here must lose to other's values (0042, 30), because PATH switches the folder
  // first.
  folder.write("data/korvan.ini", "[SYSTEM]\r\nPATH=" + other + "\r\nIDNR=1111\r\nDOUT=99\r\n");
  folder.write("other/korvan.ini",
               "[SYSTEM]\r\nDAT1=/srv/office\r\nIDNR=0042\r\nDOUT=30\r\nKURS=20260301\r\nUPSW=kaputt\r\n"
               "[BACKUP]\r\nDATE=20260309\r\n[ERROR]\r\nDATE=20260305\r\n");
  state.dataFolder = folder.file("data");
  INIREAD(state);
  EXPECT_EQ(state.dataFolder, other);
  EXPECT_EQ(state.dat1, "/srv/office");
  EXPECT_EQ(state.dat2, "");
  EXPECT_EQ(state.scanFolder, other + "/tmp");
  EXPECT_EQ(state.journalFolder, other + "/dat");
  EXPECT_EQ(state.installationId, "0042");
  EXPECT_EQ(state.printTimeout, 30);
  EXPECT_EQ(state.rateDate, base::Date::fromYmd(2026, 3, 1));
  // UPSW=kaputt is no date and reads as empty; GFK is not set at all.
  EXPECT_TRUE(state.trackingDate.empty());
  EXPECT_EQ(state.backupDate, base::Date::fromYmd(2026, 3, 9));
  EXPECT_TRUE(state.gfkDate.empty());
  EXPECT_EQ(state.errorDate, base::Date::fromYmd(2026, 3, 5));
  EXPECT_EQ(state.forms.size(), 9u);
  EXPECT_TRUE(state.printers.empty());
  // No printer or form is set, and the first data folder gets no trace file.
  EXPECT_FALSE(std::filesystem::exists(folder.file("data/korvan.deb")));
}

TEST_F(IniReadTest, DefaultsWithoutSettings) {
  folder.write("prog/korvan.ini", "[SYSTEM]\r\n");
  // DAT1 is missing from the INI, so the value already in the state stays. The error date falls
  // back to the clock's day, 10.03.26.
  state.dat1 = "/kept";
  INIREAD(state);
  EXPECT_EQ(state.dataFolder, folder.file("prog"));
  EXPECT_EQ(state.dat1, "/kept");
  EXPECT_EQ(state.installationId, "0000");
  EXPECT_EQ(state.scanFolder, folder.file("prog") + "/tmp");
  EXPECT_EQ(state.errorDate, base::Date::fromYmd(2026, 3, 10));
  EXPECT_EQ(state.printTimeout, 0);
}

TEST_F(IniReadTest, PrinterAndFormTables) {
  folder.write("prog/korvan.ini",
               "[DRUCKER]\r\n"
               "GDI1=Office PS\r\nPAP1=0\r\nPOS1=12\r\nBIN1=3\r\nKOP1=4\r\nDMC1=1\r\nMTO1=5\r\nMTK1=6\r\nFRM1=2\r\n"
               "GDI3=Etiketten Drucker\r\nPAP3=9\r\nFRM3=7\r\n"
               "PAP5=4\r\n"
               "[FORMULAR]\r\nS21=brief.bmp\r\nS22=folge.bmp\r\nS41=nur.rpt\r\n");
  INIREAD(state);
  const std::string pic = folder.file("prog") + "/PIC/";
  // PAP5 has no GDI5, so only GDI1 and GDI3 become entries.
  ASSERT_EQ(state.printers.size(), 2u);
  const PrinterEntry& office = state.printers[0];
  EXPECT_EQ(office.code, "GDI1");
  EXPECT_EQ(office.printer, "Office PS");
  // PAP1=0 leaves the paper at its default of 1.
  EXPECT_EQ(office.paper, 1);
  EXPECT_EQ(office.column, 12);
  EXPECT_EQ(office.bin, 3);
  EXPECT_EQ(office.copyBin, 4);
  EXPECT_EQ(office.colourMode, 1);
  EXPECT_EQ(office.originalMediaType, 5);
  EXPECT_EQ(office.copyMediaType, 6);
  EXPECT_EQ(office.formPictures.firstPage, pic + "brief.bmp");
  EXPECT_EQ(office.formPictures.laterPages, pic + "folge.bmp");
  const PrinterEntry& labels = state.printers[1];
  EXPECT_EQ(labels.code, "GDI3");
  EXPECT_EQ(labels.paper, 9);
  // FRM3=7 names a form without S71, so the entry has no pictures.
  EXPECT_TRUE(labels.formPictures.empty());

  ASSERT_EQ(state.forms.size(), 9u);
  for (std::size_t k = 0; k < 9; ++k) {
    // Only forms 2 and 4, at indexes 1 and 3, have an S<k>1.
    EXPECT_EQ(state.forms[k].empty(), k != 1 && k != 3) << k;
  }
  // S41 alone: later pages repeat the first page.
  EXPECT_EQ(state.forms[3].firstPage, pic + "nur.rpt");
  EXPECT_EQ(state.forms[3].laterPages, pic + "nur.rpt");

  // No spooler: no printer is listed; then one line per destination and per form.
  EXPECT_EQ(readFile(folder.file("prog/korvan.deb")),
            "10.03.26 12:00:00 000 GDI1|Office PS|         1|         2|\r\n"
            "10.03.26 12:00:00 000 FRM2         2\r\n"
            "10.03.26 12:00:00 000 GDI3|Etiketten Drucker|         9|         0|\r\n"
            "10.03.26 12:00:00 000 FRM4         2\r\n");
}

TEST_F(IniReadTest, PrintersOfTheSpoolerAreTraced) {
  tests::support::TestSpooler spooler;
  ASSERT_TRUE(spooler.ready());
  ASSERT_TRUE(spooler.addQueue("Office_Laser"));
  ASSERT_TRUE(spooler.addQueue("Etiketten", "Etiketten Drucker"));
  folder.write("prog/korvan.ini", "[SYSTEM]\r\n");
  // The spooler library keeps its server per thread.
  std::thread([&] {
    ::setenv("CUPS_SERVER", spooler.server().c_str(), 1);
    INIREAD(state);
  }).join();
  // The queue Etiketten, described as Etiketten Drucker, is traced by its queue name, numbered in
  // listed order.
  EXPECT_EQ(readFile(folder.file("prog/korvan.deb")),
            "10.03.26 12:00:00 000 Printer   1 Etiketten\r\n"
            "10.03.26 12:00:00 000 Printer   2 Office_Laser\r\n");
}

TEST_F(IniReadTest, ReadingAgainStartsWithEmptyTables) {
  folder.write("prog/korvan.ini", "[DRUCKER]\r\nGDI2=A\r\n[FORMULAR]\r\nS11=x.bmp\r\n");
  INIREAD(state);
  // The second reading must not add to the first: still one printer and nine forms.
  INIREAD(state);
  EXPECT_EQ(state.printers.size(), 1u);
  EXPECT_EQ(state.forms.size(), 9u);
}

}  // namespace
}  // namespace service
