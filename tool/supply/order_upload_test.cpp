// Job "013" and the status queue: the real telmic sends order files to a pyftpdlib server on
// 127.0.0.1; states, order lines and the queue are read back with python3-dbf.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dbf/table.h"
#include "platform/file/fault.h"
#include "platform/path/path.h"
#include "platform/zip/zip.h"
#include "tool/supply/supply.h"
#include "tool/supply/supply_test_support.h"

namespace tool::supply::testing {
namespace {

class OrderUpload : public SupplyTest {};

std::string notices(const std::string& path) {
  const auto found = platform::path::resolveExisting(path);
  return found ? readFile(*found) : std::string();
}

TEST_F(OrderUpload, SendsEachOrderToItsSupplierAndRecordsTheOutcome) {
  // A Spicers account whose server refuses connections.
  addRows("OS1000", {},
          {{{"OS05", chr("S")},
            {"OS06", chr("127.0.0.1:1")},
            {"OS08", chr("x")},
            {"OS09", chr("y")},
            {"OS10", chr("0999")}}});
  for (const auto& [order, state] : std::vector<std::pair<long, int>>{
           {1001, 1}, {1002, 1}, {1003, 1}, {1004, 1}, {1005, 2}, {-1006, 1}, {1007, 1}}) {
    addOrder(order, state);
  }
  const std::string alka =
      "UID=4711\r\nORDER_REF=100-0001001\r\nNAME=M\x81ller\r\n!BODY\r\n1|5|x|ART-1|\r\n2|3|x|ART-2|\r\n!END\r\n";
  writeFile(tmp("A0001001.FTP"), alka);
  writeFile(tmp("A0001005.FTP"), "UID=4711\nORDER_REF=100-0001005\n");
  const std::string sharp = "GCSEEG 01\r\nline of the new order\r\n";
  writeFile(tmp("R0001002.FTP"), sharp);
  writeFile(root() / "to_sharp" / "bestell.dat", "waiting order\r\n");
  writeFile(tmp("S0001003.FTP"), "OR=100-0001003\r\nCU=0815\r\n");
  writeFile(tmp("S0001007.FTP"), "OR=100-0001007\r\nCU=0999\r\n");
  writeFile(tmp("X0001004.FTP"), "no order format\r\n");
  writeFile(tmp("B0001006.FTP"), "<ORDER>\r\n<ORDER_ID>200/0001006</ORDER_ID>\r\n</ORDER>\r\n");

  {
    // Another program holds the purchase order's record: its new state has to wait in the queue.
    auto ob = platform::dbf::Table::open(daten("OB1000"), {});
    ob->setIndexes({inst.dat1() + "/INDEX/OB1001.NTX"});
    ASSERT_TRUE(ob->seek(Value::numeric(-1006)));
    ASSERT_TRUE(ob->rlock());
    ASSERT_EQ(inst.run({"013"}), 0);
  }

  EXPECT_THAT(
      tool::testing::logTexts(inst.resultLog()),
      UnorderedElementsAre("Online Bestellung A0001001 - Alka OK", "Online Bestellung A0001005 - Alka STATUS ERROR",
                           "Online Bestellung R0001002 - Sharp OK", "Online Bestellung S0001003 - Spicers OK",
                           "Online Bestellung S0001007 - Spicers ERROR", "Online Bestellung X0001004 -  ERROR",
                           "Online Bestellung B0001006 - B\x81roring OK"));
  EXPECT_EQ(states(),
            (std::map<long, int>{{1001, 2}, {1002, 4}, {1003, 2}, {1004, 0}, {1005, 2}, {-1006, 1}, {1007, 0}}));
  EXPECT_THAT(dump("OB0000"), ElementsAre("-1006|1|2"));

  // On the server, ALKA's in the Windows code page; SHARP's ahead of the order that waited there.
  EXPECT_EQ(readFile(root() / "A0001001"),
            "UID=4711\r\nORDER_REF=100-0001001\r\nNAME=M\xFCller\r\n!BODY\r\n1|5|x|ART-1|\r\n2|3|x|ART-2|\r\n!END\r\n");
  EXPECT_EQ(readFile(root() / "to_sharp" / "bestell.dat"), sharp + "waiting order\r\n");
  EXPECT_TRUE(fs::exists(root() / "ORD-0815-AA-S0001003.TXT"));
  EXPECT_TRUE(fs::exists(root() / "B0001006.XML"));
  EXPECT_FALSE(fs::exists(root() / "A0001005"));
  EXPECT_FALSE(platform::path::exists(zip("bestell.dat")));
  EXPECT_THAT(platform::path::listFiles(inst.data() + "/tmp", "*.FTP"), IsEmpty());

  // Archived before the upload; the order lines of the ALKA order as ordered lines.
  const auto archived = platform::zip::list(*platform::path::resolveExisting(zip("dataalka.zip")));
  ASSERT_TRUE(archived);
  ASSERT_EQ(archived->size(), 1u);
  EXPECT_EQ((*archived)[0].name, "A0001001.FTP");
  const std::vector<std::string> lines = dump("OL1000");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("|0001001000||"));
  EXPECT_THAT(lines[0], HasSubstr("|ART-1||5.00"));
  EXPECT_THAT(lines[1], HasSubstr("|ART-2||3.00"));
  EXPECT_THAT(lines[0], ::testing::StartsWith("ONLINE "));

  // Failures are told to the ordering user (000 for a file of no known format).
  EXPECT_EQ(notices(inst.dat1() + "/INDEX/xx1000.ntx"), "\r\nOnline Bestellung X0001004 -  nicht versendet!\r\n");
  EXPECT_EQ(notices(inst.dat1() + "/INDEX/xx1100.ntx"),
            "\r\nOnline Bestellung S0001007 - Spicers nicht versendet!\r\n");
  const std::vector<std::string> trace = inst.trace();
  EXPECT_THAT(trace, Contains("013 BESTELLFORMAT NICHT ERKANNT X0001004"));
  EXPECT_THAT(trace, Contains("013 GET STATUS IDN 00-1006"));
  EXPECT_THAT(trace, Contains("013 Spicers ERROR FTP CONNECT"));
  EXPECT_THAT(trace, Contains("013 SHARP APPEND BESTELLUNG " + inst.data() + "/tmp/R0001002.FTP"));
  EXPECT_THAT(readFile(inst.traceLog()), Not(HasSubstr(kPassword)));

  // Job 012 finds the record free: the queued change is made and leaves the queue.
  ASSERT_EQ(inst.run({"012"}), 0);
  EXPECT_EQ(states()[-1006], 2);
  EXPECT_THAT(dump("OB0000"), IsEmpty());
  EXPECT_THAT(inst.trace(), Contains("012 SET STATUS IDN 00-1006 OK"));
}

TEST_F(OrderUpload, SharpOrdersTakenFromTheServerAreKeptUntilAnUploadCarriesThem) {
  // A SHARP server that hands out and deletes the waiting orders but refuses uploads.
  tests::support::FtpPeer refusing(kUser, kPassword, {}, {"to_sharp=elrd"});
  ASSERT_NE(refusing.port(), 0) << refusing.log();
  const fs::path refusingRoot = refusing.root();
  change("OS1000", 4, "OS06", chr(refusing.host()));
  writeFile(refusingRoot / "to_sharp" / "bestell.dat", "waiting order\r\n");
  addOrder(4001, 1);
  addOrder(4002, 1);
  writeFile(tmp("R0004001.FTP"), "GCSEEG 1\r\n");
  FTPSAVE();
  EXPECT_EQ(states()[4001], 0);
  EXPECT_FALSE(fs::exists(refusingRoot / "to_sharp" / "bestell.dat"));
  EXPECT_EQ(readFile(*platform::path::resolveExisting(zip("bestell.dat"))), "waiting order\r\n");

  // The next SHARP order takes them along to a server that accepts it.
  change("OS1000", 4, "OS06", chr(host()));
  writeFile(root() / "to_sharp" / "bestell.dat", "second waiting\r\n");
  writeFile(tmp("R0004002.FTP"), "GCSEEG 2\r\n");
  FTPSAVE();
  EXPECT_EQ(states()[4002], 4);
  EXPECT_EQ(readFile(root() / "to_sharp" / "bestell.dat"), "GCSEEG 2\r\nwaiting order\r\nsecond waiting\r\n");
  EXPECT_FALSE(platform::path::exists(zip("bestell.dat")));
}

TEST_F(OrderUpload, QueuedChangesWaitForTheirRecordAndDropWhenOutdated) {
  addOrder(2001, 6);  // went on from 2 meanwhile
  addOrder(2002, 2);
  addOrder(2003, 2);  // held by another program
  job("012");
  GETSTATUS(2001, 2, 4);
  GETSTATUS(2002, 2, 4);
  GETSTATUS(2003, 2, 4);
  GETSTATUS(2999, 2, 4);  // no such order
  {
    auto ob = platform::dbf::Table::open(daten("OB1000"), {});
    ob->setIndexes({inst.dat1() + "/INDEX/OB1001.NTX"});
    ASSERT_TRUE(ob->seek(Value::numeric(2003)));
    ASSERT_TRUE(ob->rlock());
    SETSTATUS();
  }
  EXPECT_EQ(states(), (std::map<long, int>{{2001, 6}, {2002, 4}, {2003, 2}}));
  EXPECT_THAT(dump("OB0000"), ElementsAre("2003|2|4", "2999|2|4"));
  SETSTATUS();
  EXPECT_EQ(states()[2003], 4);
  EXPECT_THAT(dump("OB0000"), ElementsAre("2999|2|4"));
  EXPECT_THAT(inst.trace(), ElementsAre("012 GET STATUS IDN 0002001", "012 GET STATUS IDN 0002002",
                                        "012 GET STATUS IDN 0002003", "012 GET STATUS IDN 0002999",
                                        "012 SET STATUS IDN 0002001 OK", "012 SET STATUS IDN 0002002 OK",
                                        "012 SET STATUS IDN 0002003 ERROR", "012 SET STATUS IDN 0002003 OK"));
}

TEST_F(OrderUpload, UnreadableOrderFileWaitsAndHostileUserNumbersNameNoFile) {
  addOrder(3001, 1);
  writeFile(tmp("A0003001.FTP"), "ORDER_REF=../-0003001\r\n");
  {
    // Unreadable for now: it stays for the next run, nothing sent, the order still released.
    platform::file::FaultInjection unreadable({platform::file::Call::kOpen, 1, EACCES, 1, {}, "A0003001.FTP"});
    FTPSAVE();
    EXPECT_TRUE(unreadable.fired());
  }
  EXPECT_TRUE(fs::exists(tmp("A0003001.FTP")));
  EXPECT_EQ(states()[3001], 1);
  // No supplier record for the UID "000"; the notice's user "../" names no file.
  FTPSAVE();
  EXPECT_FALSE(fs::exists(tmp("A0003001.FTP")));
  EXPECT_EQ(states()[3001], 0);
  EXPECT_FALSE(FTPINFO("../", "x"));
  EXPECT_TRUE(FTPINFO("123", "x"));
  EXPECT_THAT(platform::path::listFiles(inst.dat1(), "*"), IsEmpty());
}

}  // namespace
}  // namespace tool::supply::testing
