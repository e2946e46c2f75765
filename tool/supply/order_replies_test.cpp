// Job "012": the real telmic fetches the replies of every supplier from a pyftpdlib server on
// 127.0.0.1; order lines, states, delivery dates and notes are read back with python3-dbf.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/file/fault.h"
#include "platform/path/path.h"
#include "platform/zip/zip.h"
#include "tool/supply/supply.h"
#include "tool/supply/supply_files.h"
#include "tool/supply/supply_test_support.h"

namespace tool::supply::testing {
namespace {

// Adds the tables the reply jobs write to SupplyTest's folder. Each row is keyed the way the jobs
// look it up.
class OrderReplies : public SupplyTest {
 protected:
  void SetUp() override {
    SupplyTest::SetUp();
    // A failed or skipped base setup makes no tables.
    if (HasFatalFailure() || IsSkipped()) return;
    std::vector<std::pair<std::string, std::string>> as;
    // Eight index files, AS1001 to AS1008, all on AS04.
    for (int i = 1; i <= 8; ++i) as.push_back({"AS100" + std::to_string(i), "AS04"});
    // Order 1240 is the one whose reply DATE ends up in AS12.
    makeTable("AS1000", {{"AS04", 'N', 7}, {"AS12", 'D', 8}}, as, {{{"AS04", num(1240)}}});
    // Document 1241 already carries the note "OL #4711" that the LI2AU checks extend.
    makeTable("AA1000", {{"AA00", 'C', 10}, {"AA01", 'D', 8}, {"AA04", 'N', 7}, {"AA05", 'C', 30}},
              {{"AA1001", "AA04"}}, {{{"AA04", num(1241)}, {"AA05", chr("OL #4711")}}});
    // The two positions of order 1240. The ALKA reply below is matched against position 001.
    makeTable("AP1000", {{"AP04", 'C', 12}, {"AP07", 'N', 5}, {"AP08", 'C', 20}, {"AP13", 'N', 10}, {"AP21", 'C', 10}},
              {{"AP1001", "AP04"}},
              {{{"AP04", chr("0001240-001")}, {"AP07", num(1)}, {"AP08", chr("X2")}, {"AP13", num(5)}},
               {{"AP04", chr("0001240-002")}, {"AP07", num(0)}, {"AP08", chr("TEXT")}, {"AP13", num(9)}}});
    // Purchase lines are indexed on order number and LP20 together, the key the FTPVOLL count goes
    // by.
    makeTable("LP1000", {{"LP04", 'N', 7}, {"LP08", 'C', 20}, {"LP12", 'N', 10}, {"LP20", 'N', 1}},
              {{"LP1001", "STR(LP04,7)+' '+STR(LP20,1)"}}, {});
  }

  void addLine(const std::string& key, const std::string& article, double quantity) {
    // Added through OL1001 so the jobs' lookups by key find them.
    addRows("OL1000", {"OL1001"}, {{{"OL04", chr(key)}, {"OL07", chr(article)}, {"OL09", num(quantity)}}});
  }

  // OL04|OL05|OL07|OL08|OL09 of every order line.
  std::vector<std::string> orderLines() const {
    std::vector<std::string> out;
    for (const std::string& line : dump("OL1000")) {
      const std::vector<std::string> f = splitFields(line, '|');
      // Indexes 2, 3, 5, 6 and 7 of the dumped row are the five columns named above.
      out.push_back(f[2] + "|" + f[3] + "|" + f[5] + "|" + f[6] + "|" + f[7]);
    }
    return out;
  }

  std::vector<std::string> entries(const std::string& archive) const {
    std::vector<std::string> names;
    // No archive yet gives an empty list; so does one that cannot be listed.
    const auto path = platform::path::resolveExisting(zip(archive));
    if (!path) return names;
    for (const auto& e : platform::zip::list(*path).value_or(std::vector<platform::zip::Entry>{}))
      names.push_back(e.name);
    return names;
  }
};

TEST_F(OrderReplies, FetchesEverySuppliersRepliesIntoLinesAndStates) {
  // All states start at 2. Negative numbers are purchase orders, as the b-prefixed file and the
  // 200/ reference show.
  for (const auto& [order, state] :
       std::vector<std::pair<long, int>>{{1234, 2}, {1235, 2}, {-1236, 2}, {1240, 2}, {-4567, 2}, {1250, 2}}) {
    addOrder(order, state);
  }
  // An earlier delivery of the purchase order and its ordered line.
  addLine("00-4567000", "ART9", 2);
  // The new delivery of -4567 numbers on after 002, to 003.
  addLine("00-4567001", "ART9", 0);
  addLine("00-4567002", "ART9", 0);

  // Empty ALKA replies: the name carries the order. The .log of 1234 ends at state 4 and the
  // .error of -1236 at 5, while the .LOG of 1235 is archived yet keeps state 2.
  writeFile(root() / "A0001234.log", "");
  writeFile(root() / "A0001235.LOG", "");
  writeFile(root() / "b0001236.error", "");
  // ORDER_REF points at order 1240. Its body line gives position 001 the delivery D77, price 4.50
  // and quantity 3, and DATE becomes AS12 of that order.
  writeFile(root() / "ACK.001",
            "ORDER_REF=100-0001240\nSALES_ORDER=SO1\nDELVRY=D77\nDATE=2026-05-03\n!BODY\n1|2|3|X1|X2|4.50\n!END\n");
  // 200/0004567 names purchase order -4567, with quantity 2, price 3,50 with a decimal comma and
  // delivery R999. The two-field line adds nothing.
  writeFile(root() / "0815-77.INV", "x;200/0004567;;;ART9;2;3,50;;;;;05.05.2026;;R999\nshort;line\n");
  // Order 1250 has no lines yet, so its two ring items number from 000.
  writeFile(root() / "ring" / "ordrsp1.xml",
            "<ORDER_ID>100-0001250</ORDER_ID>\n<SUPPLIER_ORDER_ID>BR1</SUPPLIER_ORDER_ID>\n"
            "<SUPPLIER_AID>K\xC3\xA4se</SUPPLIER_AID>\n<QUANTITY>2</QUANTITY>\n<PRICE_AMOUNT>1.25</PRICE_AMOUNT>\n");
  writeFile(root() / "ring" / "desadv1.xml",
            "<ORDER_ID>100-0001250</ORDER_ID>\n<SUPPLIER_ORDER_ID>BR2</SUPPLIER_ORDER_ID>\n"
            "<SUPPLIER_AID>K\xC3\xA4se</SUPPLIER_AID>\n<QUANTITY>2</QUANTITY>\n");
  // Fetched from the fr_sharp subfolder into the datashar archive.
  writeFile(root() / "fr_sharp" / "LIEFERG2.DAT", "sharp delivery\r\n");
  // A name no supplier pattern takes: it stays on the server and is archived nowhere.
  writeFile(root() / "other.txt", "not a reply");
  // A server that lists a name reaching out of the folder.
  addRows("OS1000", {},
          {{{"OS05", chr("B")},
            {"OS06", chr(host())},
            {"OS08", chr(kUser)},
            {"OS09", chr(kPassword)},
            {"OS10", chr("hostile")}}});

  ASSERT_EQ(inst.run({"012"}), 0);

  EXPECT_EQ(states(), (std::map<long, int>{{1234, 4}, {1235, 2}, {-1236, 5}, {1240, 6}, {-4567, 7}, {1250, 7}}));
  EXPECT_THAT(orderLines(),
              UnorderedElementsAre("00-4567000||ART9||2.00", "00-4567001||ART9||0.00", "00-4567002||ART9||0.00",
                                   "0001240001|D77|X2|4.50|3.00", "00-4567003|R999|ART9|3.50|2.00",
                                   "0001250000|BR1|K\xC3\xA4se|1.25|2.00", "0001250001|BR2|K\xC3\xA4se|0.00|2.00"));
  // (python3-dbf reads the code page 850 text and prints it as UTF-8.)
  // The delivery date on the customer order, the delivery number on its document.
  EXPECT_THAT(dump("AS1000"), ElementsAre("1240|20260503"));
  // Row 0 is document 1241 from SetUp. Row 1 is the note appended for order 1240's delivery D77.
  const std::vector<std::string> notes = dump("AA1000");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_THAT(notes[1], HasSubstr("AUTOIMPORT|"));
  EXPECT_THAT(notes[1], HasSubstr("|1240|OL #D77"));

  // Taken off the server once worked; archived and gone locally.
  std::vector<std::string> left;
  // Walks subfolders too, so a ring or fr_sharp file left behind would show.
  for (const auto& e : fs::recursive_directory_iterator(root())) {
    if (e.is_regular_file()) left.push_back(fs::relative(e.path(), root()).string());
  }
  EXPECT_THAT(left, ElementsAre("other.txt"));
  // Files fetched by FTP are archived under upper-case names, unlike the file job 026 is given by
  // path.
  EXPECT_THAT(entries("dataalka.zip"),
              UnorderedElementsAre("A0001234.LOG", "A0001235.LOG", "B0001236.ERROR", "ACK.001"));
  EXPECT_THAT(entries("dataspic.zip"), ElementsAre("0815-77.INV"));
  EXPECT_THAT(entries("dataring.zip"), ElementsAre("ORDRSP1.XML", "DESADV1.XML"));
  // Ring replies go into two archives, dataring and datatest.
  EXPECT_THAT(entries("datatest.zip"), ElementsAre("ORDRSP1.XML", "DESADV1.XML"));
  EXPECT_EQ(entries("datashar.zip").size(), 1u);
  EXPECT_THAT(platform::path::listFiles(inst.data() + "/ZIP", "*"),
              UnorderedElementsAre("DATAALKA.ZIP", "DATASPIC.ZIP", "DATARING.ZIP", "DATATEST.ZIP", "DATASHAR.ZIP"));

  const std::vector<std::string> trace = inst.trace();
  EXPECT_THAT(trace, Contains("012 ALKA DIFF 100-0001240 L X1 A X2"));
  // The name reaching out with ..\.. is traced as an error, and the sys folder below still holds
  // only telmic.
  EXPECT_THAT(trace, Contains("012 FTP B FILE ordrsp\\..\\..\\sys\\x.xml ERROR"));
  EXPECT_THAT(platform::path::listFiles(inst.data() + "/sys", "*"), ElementsAre("telmic"));
  // The AS12 date 2026-05-03 is traced as 03.05.26.
  EXPECT_THAT(trace, Contains("012 AUFTRAG 0001240 LIEFERUNG AM 03.05.26 OK"));
  EXPECT_THAT(trace, Contains("012 FTP A FILE A0001234.log DEL"));
  // The .error file is worked from the ZIP folder, so the trace names it there.
  EXPECT_THAT(trace, Contains("012 TYP A IDN 00-1236 RET 5 FILE " + inst.data() + "/ZIP/b0001236.error"));
}

TEST_F(OrderReplies, ReplyThatCannotBeArchivedStaysWhereItIs) {
  job("026");
  addOrder(1270, 2);
  const std::string file = inst.data() + "/ZIP/A0001270.log";
  writeFile(file, "");
  {
    // pwrite to the DATAALKA archive fails with ENOSPC, so only the archive cannot be written.
    platform::file::FaultInjection full(
        {platform::file::Call::kPwrite, 1, ENOSPC, platform::file::FaultInjection::kEvery, {}, "DATAALKA"});
    // FTPFILE still reports true and the state is set; the file is neither archived nor removed.
    EXPECT_TRUE(FTPFILE(file, "A"));
  }
  EXPECT_TRUE(fs::exists(file));
  EXPECT_THAT(entries("dataalka.zip"), IsEmpty());
  EXPECT_EQ(states()[1270], 4);
  EXPECT_THAT(inst.trace(), Contains(HasSubstr("026 ERROR ZIP FILE " + file + " in ")));
}

TEST_F(OrderReplies, Job026WorksOneBueroringFileGivenByPath) {
  addOrder(1260, 2);
  // A file outside the FTP folders, handed to job 026 by its path.
  const std::string file = inst.root() + "/ordrsp7.xml";
  writeFile(file, "<ORDER_ID>100-0001260</ORDER_ID>\r\n<SUPPLIER_AID>A1</SUPPLIER_AID>\r\n<QUANTITY>1</QUANTITY>\r\n");
  ASSERT_EQ(inst.run({"026", file}), 0);
  EXPECT_EQ(states()[1260], 4);
  // A QUANTITY alone leaves price 0.00 and no delivery number.
  EXPECT_THAT(orderLines(), ElementsAre("0001260000||A1|0.00|1.00"));
  EXPECT_FALSE(fs::exists(file));
  // Archived under its name on disk.
  EXPECT_THAT(entries("dataring.zip"), ElementsAre("ordrsp7.xml"));
  EXPECT_THAT(entries("datatest.zip"), ElementsAre("ordrsp7.xml"));
  EXPECT_THAT(inst.trace(), Contains("026 TYP B IDN 0001260 RET 4 FILE " + file));
}

TEST_F(OrderReplies, ServerThatRefusesTheLoginIsTracedWithoutItsPassword) {
  job("012");
  addRows("OS1000", {},
          {{{"OS05", chr("A")}, {"OS06", chr(host())}, {"OS08", chr("alka")}, {"OS09", chr("Falsch-99")}}});
  writeFile(root() / "A0001234.log", "");
  FTPREAD();
  const std::vector<std::string> trace = inst.trace();
  // The traced URL names the user but not the password.
  EXPECT_THAT(trace, Contains("012 FTP CONNECT ERROR A URL ftp://alka@" + host()));
  EXPECT_THAT(readFile(inst.traceLog()), ::testing::Not(HasSubstr("Falsch-99")));
  EXPECT_FALSE(fs::exists(root() / "A0001234.log"));  // the first ALKA login took it
}

TEST_F(OrderReplies, DeliveriesNumberOnAndDecideCompleteness) {
  job("026");
  addOrder(1300, 2);
  addOrder(1301, 2);
  // Order 1300: five ordered, delivered in two files; order 1301: nothing ordered anywhere.
  addLine("0001300000", "P-1", 5);
  const std::string file = inst.data() + "/ZIP/desadv9.xml";
  // The same file name is written twice, and each pass removes it after it is worked. The items go
  // to positions 001 and 002.
  for (const char* quantity : {"3", "2"}) {
    writeFile(file, std::string("<ORDER_ID>100-0001300</ORDER_ID>\n<SUPPLIER_AID>P-1</SUPPLIER_AID>\n<QUANTITY>") +
                        quantity + "</QUANTITY>\n<ORDER_ID>100-0001301</ORDER_ID>\n");
    EXPECT_TRUE(FTPFILE(file, "B"));
    EXPECT_FALSE(fs::exists(file));
  }
  EXPECT_THAT(orderLines(),
              ElementsAre("0001300000||P-1||5.00", "0001301001||P-1|0.00|3.00", "0001301002||P-1|0.00|2.00"));
  // Every item took the last order reference of the file: 1301, of which nothing was ordered.
  EXPECT_EQ(states(), (std::map<long, int>{{1300, 2}, {1301, 6}}));
  EXPECT_TRUE(FTPVOLL(1300) == false);
  // "p-1 " matches P-1 regardless of case and trailing blank, and its 5 covers the 5 ordered.
  addLine("0001300001", "p-1 ", 5);
  EXPECT_TRUE(FTPVOLL(1300));

  // A purchase order without ordered lines counts the open positions of its purchase (LP20 0).
  addRows("LP1000", {"LP1001"},
          {{{"LP04", num(5000)}, {"LP08", chr("Z-1")}, {"LP12", num(4)}, {"LP20", num(0)}},
           {{"LP04", num(5000)}, {"LP08", chr("Z-2")}, {"LP12", num(9)}, {"LP20", num(1)}},
           {{"LP04", num(5001)}, {"LP08", chr("Z-3")}, {"LP12", num(9)}, {"LP20", num(0)}}});
  // Only the LP20 0 rows of 5000 count: Z-1 with 4. Z-2 (LP20 1) and Z-3 of 5001 are left out.
  EXPECT_FALSE(FTPVOLL(-5000));  // nothing delivered yet
  addLine("00-5000001", "Z-1", 3);
  // 3 of the 4 Z-1 delivered.
  EXPECT_FALSE(FTPVOLL(-5000));
  addLine("00-5000002", "z-1", 1);
  // The lower-case z-1 adds 1, making 4 of 4.
  EXPECT_TRUE(FTPVOLL(-5000));

  // The delivery number is added to the document's note, and starts anew when it would not fit.
  EXPECT_FALSE(LI2AU(1241, base::Date::fromYmd(2026, 5, 4), "4712"));
  EXPECT_THAT(dump("AA1000"), ElementsAre(HasSubstr("|1241|OL #4711/#4712")));
  // Appending "/#" and 22 digits would give 38 characters, so the note starts anew as "OL #" and
  // the 22 digits, 26 in all.
  EXPECT_FALSE(LI2AU(1241, base::Date::fromYmd(2026, 5, 4), "1234567890123456789012"));
  EXPECT_THAT(dump("AA1000"), ElementsAre(HasSubstr("|1241|OL #1234567890123456789012")));
}

}  // namespace
}  // namespace tool::supply::testing
