// The archive index text of a document: its items by document family, read from office tables written
// with the table engine, the line rule of DMSTEST, and the second client of installation 0032, whose
// tables are opened by their own folders while other threads keep opening the first client's.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/ascii.h"
#include "platform/thread/thread.h"
#include "service/archive_index.h"
#include "service/office_test_support.h"
#include "service/scan_test_support.h"

namespace service {
namespace {

using testing::day;
using testing::number;
using testing::OfficeTable;
using testing::ServiceFixture;
using testing::text;

// The office tables of one client below root: DATEN and INDEX.
struct ClientTables {
  OfficeTable as = testing::salesDocuments();
  OfficeTable ks = testing::customers();
  OfficeTable aa = testing::customerOrders();
  OfficeTable ra = testing::repairs();
  OfficeTable ts = testing::devices();
  OfficeTable lz = testing::purchases();
  OfficeTable kr = testing::suppliers();

  void write(const std::string& root) const {
    for (const OfficeTable* table : {&as, &ks, &aa, &ra, &ts, &lz, &kr}) {
      table->write(root + "/DATEN", root + "/INDEX");
    }
  }
};

// Builds one client: sales documents 1234 and 1235, customers 10 and 30, a customer order for
// 1234, repairs 77 and 78, devices 4711 and 47120, purchase 55 and supplier 300. The delivery name
// goes into AS09 of document 1234 and into the order text AA06, so two clients written with
// different names can be told apart.
ClientTables sampleClient(const std::string& deliveryName) {
  ClientTables t;
  // Document 1234 names delivery customer 10, who is in the customer table, and invoice customer
  // 20, who is not. Document 1235 has it the other way round: delivery customer 11 is missing and
  // invoice customer 10 is present. Each case thus shows one name taken from the table and one
  // taken from the document.
  t.as.rows = {{{"AS03", number(1234)},
                {"AS04", number(500)},
                {"AS05", number(90001)},
                {"AS06", number(20)},
                {"AS07", text("Rechnungskunde GmbH")},
                {"AS08", number(10)},
                {"AS09", text(deliveryName)},
                {"AS11", day(2026, 3, 1)},
                {"AS12", day(2026, 3, 3)},
                {"AS13", day(2026, 3, 5)},
                {"AS36", text("KST1")}},
               {{"AS03", number(1235)},
                {"AS04", number(501)},
                {"AS08", number(11)},
                {"AS09", text("Laufkunde")},
                {"AS06", number(10)},
                {"AS11", day(2026, 3, 2)}}};
  // Customer 30 is reached only through TS07 of device 4711, which makes it the invoice customer
  // of repair 77.
  t.ks.rows = {{{"KS04", number(10)}, {"KS07", text("Muster")}, {"KS08", text("GmbH")}},
               {{"KS04", number(30)}, {"KS07", text("Zahler AG")}}};
  // Only document 1234 has a customer order, so only its index carries a kdbestell item.
  t.aa.rows = {{{"AA03", number(1234)}, {"AA06", text("Best. " + deliveryName)}}};
  // Repair 77 points at device K001 4711, which exists, and names technician 7. Repair 78 points
  // at device 4712, which is not in the table, and has no RA15, so its index shows tenr 0.
  t.ra.rows = {{{"RA03", number(77)},
                {"RA04", number(3001)},
                {"RA05", text("K001")},
                {"RA06", number(4711)},
                {"RA10", day(2026, 2, 2)},
                {"RA15", number(7)}},
               {{"RA03", number(78)}, {"RA04", number(3002)}, {"RA06", number(4712)}, {"RA10", day(2026, 2, 3)}}};
  t.ts.rows = {{{"TS03", text("4711")}, {"TS04", number(4711)}, {"TS07", number(30)}, {"TS08", number(10)}},
               {{"TS03", text("47120")}, {"TS04", number(47120)}, {"TS08", number(10)}}};
  // LZ06 and LZ07 begin with a seven-digit number followed by a name. The expected index takes
  // supplier 300's name and KR26 from the supplier table, but takes customer 10's name from LZ07's
  // text rather than from the customer table.
  t.lz.rows = {{{"LZ02", text(" 0")},
                {"LZ04", number(55)},
                {"LZ05", day(2026, 1, 15)},
                {"LZ06", text("0000300 Lieferant Alt")},
                {"LZ07", text("0000010 Kunde Alt")}}};
  t.kr.rows = {{{"KR04", number(300)}, {"KR07", text("Papier")}, {"KR08", text("AG")}, {"KR26", text("K-77")}}};
  return t;
}

// DAT1 ends in /zav, the part that secondClientFolders replaces for the second client. The first
// client is always written below DAT1 with delivery name Lieferkunde.
class ArchiveIndex : public ::testing::Test {
 protected:
  ArchiveIndex() {
    f.state->dat1 = f.folder.path() + "/zav";
    f.state->dat2 = f.folder.path() + "/office2";
    sampleClient("Lieferkunde").write(f.state->dat1);
  }
  ServiceFixture f{"2026-03-10 10:00:00"};
};

// Joins the expected parts; they are split after each CR LF only to make the lines readable.
std::string items(std::initializer_list<const char*> parts) {
  std::string out;
  for (const char* part : parts) {
    out += part;
  }
  return out;
}

// Only the length after the last CR LF counts against the width. 110 + 12 = 122 is over 118, so
// the item starts a new line. 106 + 12 = 118 is exactly at the limit and stays on the line. With 5
// + 130 the item of 130 characters goes onto a line of its own, even though that line is longer
// than the width.
TEST(ArchiveIndexLines, AnItemStartsANewLineWhenTheLastLineWouldGrowBeyond118Characters) {
  const std::string line110(110, 'x');
  const std::string line106(106, 'x');
  const std::string item12 = "@@abc:1234@@";
  struct Case {
    std::string text, item, expected;
  } cases[] = {
      {line110, item12, line110 + "\r\n" + item12},
      {line106, item12, line106 + item12},  // exactly 118
      {"first line of 117 characters would not count\r\n" + line106, item12,
       "first line of 117 characters would not count\r\n" + line106 + item12},
      {"short", std::string(130, 'i'), "short\r\n" + std::string(130, 'i')},
  };
  for (const Case& c : cases) {
    // The failure message shows the two lengths that were added.
    EXPECT_EQ(DMSTEST(c.text, c.item), c.expected) << c.text.size() << " + " << c.item.size();
  }
}

// The first id digit is the flag, the next two the type and the last seven the number. The date
// follows the type, as in saveSales: type 05 takes AS13 (05.03.26) and type 01 takes AS11
// (02.03.26). belnr is AS05 (90001) for the invoice but AS04 (501) for the offer.
TEST_F(ArchiveIndex, SalesDocumentHasItsItemsInOrderWithCustomersFromTheCustomerTableOrTheDocument) {
  // Flag 1 (sent again), type 05, number 1234: a cost-centre invoice whose invoice customer is not in
  // the customer table.
  EXPECT_EQ(
      DMSINFO(*f.state, "1050001234"),
      items({"@@product:DMS@@ @@mandant:0001@@ @@doctype:Kostenstellenrechnung@@ @@aufnr:500@@ @@kdnr:10@@ "
             "@@kdname:Muster GmbH@@ \r\n",
             "@@rgkdnr:20@@ @@rgname:Rechnungskunde GmbH@@ @@beldatum:05.03.26@@ @@belnr:90001@@ @@lsnr:500@@ \r\n",
             "@@barcode:1050001234@@ @@kdbestell:Best. Lieferkunde@@ @@reversand:1@@ "}));
  // An offer (type 01) of a delivery customer missing from the table, without customer order.
  f.writeIni("[DUSKAR]\r\nINFO=ARCHIVINFO\r\n");
  // The INFO text of [DUSKAR] stands before the first item. The shorter numbers of this document
  // let the barcode item still fit on the second line.
  EXPECT_EQ(DMSINFO(*f.state, "0010001235"),
            items({"ARCHIVINFO @@product:DMS@@ @@mandant:0001@@ @@doctype:Angebot@@ @@aufnr:501@@ @@kdnr:11@@ "
                   "@@kdname:Laufkunde@@ \r\n",
                   "@@rgkdnr:10@@ @@rgname:Muster GmbH@@ @@beldatum:02.03.26@@ @@belnr:501@@ @@lsnr:501@@ "
                   "@@barcode:0010001235@@ \r\n",
                   "@@reversand:0@@ "}));
}

TEST_F(ArchiveIndex, ServiceAndPurchaseDocumentsHaveTheirOwnItems) {
  // Type 08 takes its customers from device 4711 of repair 77: TS08 10 becomes kdnr and TS07 30
  // becomes rgkdnr, both named from the customer table. aufnr and belnr are RA04, and tenr is
  // RA15.
  EXPECT_EQ(DMSINFO(*f.state, "0080000077"),
            items({"@@product:DMS@@ @@mandant:0001@@ @@doctype:Reparaturauftrag@@ @@aufnr:3001@@ @@kdnr:10@@ "
                   "@@kdname:Muster GmbH@@ \r\n",
                   "@@rgkdnr:30@@ @@rgname:Zahler AG@@ @@beldatum:02.02.26@@ @@belnr:3001@@ @@lsnr:3001@@ "
                   "@@barcode:0080000077@@ \r\n",
                   "@@tenr:7@@ "}));
  // Device 4712 is not in the device table; the key of device 47120 merely begins with its number.
  EXPECT_EQ(DMSINFO(*f.state, "0090000078"),
            items({"@@product:DMS@@ @@mandant:0001@@ @@doctype:Materiallieferschein@@ @@aufnr:3002@@ "
                   "@@beldatum:03.02.26@@ @@belnr:3002@@ \r\n",  // 118 characters: the next item is too long
                   "@@lsnr:3002@@ @@barcode:0090000078@@ @@tenr:0@@ "}));
  // Type 10 reads purchase 55: beldatum comes from LZ05 and belnr from LZ04.
  EXPECT_EQ(DMSINFO(*f.state, "0100000055"),
            items({"@@product:DMS@@ @@mandant:0001@@ @@doctype:Bestellung@@ @@beldatum:15.01.26@@ @@belnr:55@@ "
                   "@@barcode:0100000055@@ \r\n",
                   "@@liefnr:300@@ @@liefkdnr:K-77@@ @@liefname:Papier AG@@ @@kdnr:10@@ @@kdname:Kunde Alt@@ "}));
}

TEST_F(ArchiveIndex, NothingForADocumentThatIsNotThereATypeWithoutFamilyOrAMissingTable) {
  EXPECT_EQ(DMSINFO(*f.state, "0050009999"), "");  // no such invoice
  EXPECT_EQ(DMSINFO(*f.state, "0140000077"), "");  // type 14: bar-code table only
  // Type 00 has no family either.
  EXPECT_EQ(DMSINFO(*f.state, "0000000000"), "");
  // Without the customer-order table, the invoice that gave a full index above now yields nothing
  // rather than part of one, and the failure is traced under DMSINFO's name.
  std::filesystem::remove(f.state->dat1 + "/DATEN/aa1000.dbf");
  EXPECT_EQ(DMSINFO(*f.state, "1050001234"), "");
  EXPECT_NE(f.traceLog().find("ERROR FILE aa1000.DBF - DMSINFO"), std::string::npos) << f.traceLog();
  // Every table opened was closed again.
  EXPECT_EQ(workAreas().areas(), std::vector<int>{});
}

TEST_F(ArchiveIndex, SecondClientOfInstallation0032IsReadFromItsOwnFoldersWhileOtherThreadsReadTheFirst) {
  // In installation 0032, flag digit 1 selects the second client, while flag 0 keeps the first.
  f.state->installationId = "0032";
  // The second client is written below <folder>/office, the folder that the /zav ending of DAT1
  // leads to for that client.
  sampleClient("Zweiter Mandant").write(f.folder.path() + "/office");
  const std::string first = DMSINFO(*f.state, "0050001234");
  EXPECT_NE(first.find("@@mandant:0001@@"), std::string::npos) << first;
  EXPECT_NE(first.find("@@kdbestell:Best. Lieferkunde@@"), std::string::npos) << first;
  const std::string second = DMSINFO(*f.state, "1050001234");
  EXPECT_NE(second.find("@@mandant:0002@@"), std::string::npos) << second;
  EXPECT_NE(second.find("@@kdbestell:Best. Zweiter Mandan@@"), std::string::npos) << second;  // AA06 holds 20

  // Meanwhile another thread's tables come from the first client every time.
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::atomic<int> reads{0};
  // The other thread registers as a timer thread and then opens as1000 through a plain TableScope
  // in a loop. If the second client's folders leaked into it, record 1 would show Zweiter Mandant
  // instead of Lieferkunde in AS09.
  std::thread other([&] {
    ERRORSYS(*f.state, ThreadRole::kTimer);
    while (!done) {
      TableScope documents(*f.state, "as1000");
      // A failed open also counts as wrong, and the loop tries again.
      if (!documents.open()) {
        ++wrong;
        continue;
      }
      // Record 1 is document 1234, the first row that sampleClient writes.
      documents.table().gotoRecord(1);
      wrong += base::trimBlanks(documents.table().getString("AS09")) == "Lieferkunde" ? 0 : 1;
      ++reads;
    }
  });
  for (int i = 0; i < 30; ++i) {
    EXPECT_NE(DMSINFO(*f.state, "1050001234").find("@@mandant:0002@@"), std::string::npos);
  }
  // Keeps the other thread reading until it has read more than 30 times, and only then stops it.
  testing::waitUntil([&] { return reads > 30; });
  done = true;
  other.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(f.state->tableSearchPath, "");  // the process-wide path was never touched
}

}  // namespace
}  // namespace service
