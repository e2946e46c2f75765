// The shop database imports against the private MariaDB server (CTest fixture "mariadb"), with office
// tables made by our engine and read back with python3-dbf.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "common/ini_access.h"
#include "tests/support/mariadb_peer.h"
#include "tests/support/missing_peer.h"
#include "tool/shops/shops.h"
#include "tool/shops/shops_test_support.h"

namespace tool::shops::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Each test starts from a scratch MariaDB database holding the shop tables benutzer and
// rechnungen, a fresh set of office tables, and both shops' marks at 0. KORVAN_NEED_PEER guards
// the run when no MariaDB server or no python3 dbf module is found.
class ShopDatabase : public ShopTest {
 protected:
  void SetUp() override {
    peer_ = MariaDb::find();
    KORVAN_NEED_PEER(peer_.missing);
    KORVAN_NEED_PEER(missingPython("dbf"));
    // The scratch database's name, db_->name(), is what setIni writes as DATA for both shops.
    db_ = std::make_unique<ScratchDatabase>(peer_, "shops");
    db_->client(
        "CREATE TABLE benutzer (id INT, firma VARCHAR(40), name VARCHAR(40), vorname VARCHAR(40), geburtsdatum "
        "VARCHAR(10), strasse VARCHAR(40), plz VARCHAR(12), ort VARCHAR(40), land VARCHAR(30), telefon VARCHAR(20), "
        "fax VARCHAR(20), email VARCHAR(60), freischaltung INT);"
        "CREATE TABLE rechnungen (id INT, user_id VARCHAR(10), zeit VARCHAR(12), artnr VARCHAR(20), bezeichnung "
        "VARCHAR(80), preis VARCHAR(12), mwstsatz VARCHAR(5), rg_nr VARCHAR(12), anzahl INT)");
    makeOffice();
    // Both marks at 0 make every row in rechnungen new to the first run.
    setIni("IDNR=0\r\n", "IDNR=0\r\n");
  }

  void setIni(const std::string& kelbrin, const std::string& quendrik, const std::string& host = "") {
    const std::string login = "HOST=" + (host.empty() ? peer_.hostSetting() : host) + "\r\nUSER=" + peer_.user +
                              "\r\nCODE=" + peer_.password + "\r\nDATA=" + db_->name() + "\r\n";
    inst.setIni("[SYSTEM]\r\nIDNR=0042\r\n[KELBRIN]\r\n" + login + kelbrin + "[QUENDRIK]\r\n" + login + quendrik);
    job("006");
  }

  // Builds the office tables a run reads and writes. US1000 and ZA1000 give the texts
  // "007-Verkauf" and "002-14 Tage netto" that new customers and documents take. MD28=19 is the
  // rate that turns gross prices net. The counters start at 1000 (LI1000) and 7000 (AI1000), so
  // the first new article is 1001 and the first new document 7001.
  void makeOffice() {
    makeTable("US1000", "US04 N3,US06 C20");
    add("US1000", {"US04=7", "US06=Verkauf"});
    makeTable("ZA1000", "ZA04 N3,ZA05 C30");
    add("ZA1000", {"ZA04=2", "ZA05=14 Tage netto"});
    makeTable("MD1000", "MD28 N5.2,MD29 N5.2");
    add("MD1000", {"MD28=19", "MD29=7"});
    // Each index is a tag name with its key expression; add() given tag names puts the new row
    // into those indexes.
    makeTable("KZ1000", "KZ04 C3,KZ05 C30", {{"KZ1001", "LOWER(KZ05)"}, {"KZ1002", "KZ04"}});
    // The XX row checks that a country is found only by its whole name: the user in "Atlantis"
    // still comes out as DE, although "atlantis" begins "atlantisreich".
    for (auto [code, land] : {std::pair{"AT", "oesterreich"}, {"DE", "deutschland"}, {"XX", "atlantisreich"}}) {
      add("KZ1000", {std::string("KZ04=") + code, std::string("KZ05=") + land}, {"KZ1001", "KZ1002"});
    }
    makeTable("KS1000",
              "KS00 C10,KS01 D,KS02 C10,KS03 D,KS04 N8,KS07 C30,KS08 C30,KS09 C30,KS10 C3,KS11 C6,KS12 C25,KS13 C4,"
              "KS16 C30,KS17 C20,KS18 C40,KS19 C20,KS21 C20,KS26 C20,KS30 C1,KS31 N3,KS32 N3,KS33 N3,KS34 D",
              customerIndexes());
    makeTable("LI1000", "NUMMER N10");
    add("LI1000", {"NUMMER=1000"});
    makeTable("AI1000", "NUMMER N10");
    add("AI1000", {"NUMMER=7000"});
    makeTable(
        "LA1000",
        "LA00 C10,LA01 D,LA04 N8,LA05 C20,LA06 C30,LA07 C30,LA09 C15,LA10 C15,LA20 N3,LA21 C5,LA22 N10.2,"
        "LA23 N10.2,LA24 N10.2,LA25 N3,LA26 N1,LA28 C1,LA29 C1,LA30 C1,LA31 C1,LA33 N10.2,LA34 N10.2",
        {{"LA1001", "LOWER(LA05)"}, {"LA1002", "LA04"}, {"LA1003", "LA06"}, {"LA1004", "LA09"}, {"LA1005", "LA01"}});
    makeTable(
        "AS1000",
        "AS00 C10,AS01 D,AS04 N8,AS05 C12,AS06 N8,AS07 C30,AS08 N8,AS09 C30,AS10 C1,AS11 D,AS13 D,AS16 N12.2,"
        "AS20 N12.2,AS22 N12.2,AS23 N12.2,AS25 C20,AS27 C1,AS28 C20,AS29 D,AS31 D,AS32 C15,AS33 N4,AS40 N3,AS41 N4",
        documentIndexes());
    makeTable("AP1000",
              "AP00 C10,AP01 D,AP04 C12,AP05 N3,AP07 N8,AP08 C20,AP09 C30,AP10 C30,AP11 C5,AP12 N3,AP13 N8.2,AP15 N3,"
              "AP16 N10.2,AP18 N12.2,AP19 N1,AP20 C15,AP21 C15,AP22 C15,AP23 C20,AP25 C1,AP26 N2,AP27 N1,AP31 N10.2",
              {{"AP1001", "AP04"}, {"AP1002", "AP07"}, {"AP1003", "AP01"}});
  }

  // The tags of KS1000; addCustomer passes their names so that customers added by a test enter
  // every customer index.
  static std::vector<IndexDef> customerIndexes() {
    return {{"KS1001", "UPPER(KS07)"}, {"KS1002", "KS11"}, {"KS1003", "KS12"}, {"KS1004", "KS09"},
            {"KS1005", "KS04"},        {"KS1006", "KS17"}, {"KS1007", "KS18"}, {"KS1008", "KS16"}};
  }
  static std::vector<std::string> names(const std::vector<IndexDef>& defs) {
    std::vector<std::string> out;
    for (const IndexDef& d : defs) out.push_back(d.name);
    return out;
  }
  // AS1004 keys a document by its kind and its customer number padded to ten places, the key under
  // which a customer's order is looked up. AS1006 keys by the invoice number AS05.
  static std::vector<IndexDef> documentIndexes() {
    return {{"AS1001", "AS04"}, {"AS1002", "AS06"}, {"AS1003", "AS07"}, {"AS1004", "AS10+PADR(LTRIM(STR(AS06)),10)"},
            {"AS1005", "AS11"}, {"AS1006", "AS05"}, {"AS1007", "AS01"}, {"AS1008", "AS09"}};
  }

  void addCustomer(const std::vector<std::string>& values) { add("KS1000", values, names(customerIndexes())); }
  void addDocument(const std::vector<std::string>& values) { add("AS1000", values, names(documentIndexes())); }

  // Reads a key back from the ini as the run left it; empty when the key is absent.
  std::string ini(const std::string& section, const std::string& key) const {
    return common::iniGet(inst.ini(), section, key, std::string());
  }

  MariaDb peer_;
  std::unique_ptr<ScratchDatabase> db_;
};

TEST_F(ShopDatabase, KelbrinBringsCustomersAndLinesIntoTheOffice) {
  db_->client(
      "INSERT INTO benutzer VALUES "
      "(20001,'','Muster','Hans','','Hauptstr. 1','12345','Berlin','Deutschland','030 1','030 2','hans@example.org',1),"
      "(20002,'','Meier GmbH','','','Ring 5','A-1010','Wien','Oesterreich','','','office@meier.at',1),"
      "(20003,'','Neu','Nina','','Weg 3','54321','K\u00f6ln','Atlantis','','','',1)");
  // 20001 was made on an earlier day and moved; 20009 has left the shop; 20010 left it too but has
  // invoices; 31000 is no customer of this shop.
  addCustomer({"KS01=20200101", "KS04=20001", "KS07=Hans Muster", "KS09=Alte Str. 9", "KS13=K"});
  // 20009 has no shop user and no KS34, and is expected to be deleted.
  addCustomer({"KS04=20009", "KS07=Alt Kunde"});
  addCustomer({"KS04=20010", "KS07=Treu Kunde", "KS34=20250101"});
  addCustomer({"KS04=31000", "KS07=Fremd"});
  // An order of 20003 with three positions, and one of customer 200011 whose key begins like 20001's.
  addDocument({"AS04=500", "AS06=20003", "AS10=A", "AS40=3", "AS16=30"});
  addDocument({"AS04=501", "AS06=200011", "AS10=A", "AS40=1"});
  add("LA1000", {"LA04=77", "LA05=kel-A-10"}, {"LA1001", "LA1002", "LA1003", "LA1004", "LA1005"});
  db_->client(
      "INSERT INTO rechnungen VALUES "
      "(1,'20001','1700000000','A-1','Kopierpapier DIN A4 weiss 80 g je 500 Blatt im Karton','10.50','19','0',NULL),"
      "(2,'20001','1700000100','A-1','Kopierpapier DIN A4 weiss 80 g je 500 Blatt im Karton','10.50','19','',NULL),"
      "(3,'20002','1700086400','B-7','Toner','5','19','100234',NULL),"
      "(4,'20002','1700086400','B-7','Toner','5','19','100234',NULL),"
      "(5,'20003','1700000000','A-10','Ordner','2.25','19','0',NULL)");

  KELBRIN();

  // Artikel counts the positions written, five here, not the articles made. 20010, which has a
  // KS34 date, is only traced and not deleted.
  EXPECT_THAT(results(), ElementsAre("Kelbrin Kunde 20009 Alt Kunde gel\x94scht!",
                                     "Kelbrin Kunden Angelegt: 2 Update: 1 Artikel: 5"));
  EXPECT_TRUE(traced("Kelbrin Kunden 3"));
  EXPECT_TRUE(traced("Kelbrin Artikel 5"));
  EXPECT_TRUE(traced("Kelbrin Kunde 20010 Treu Kunde im Shop gel\x94scht!"));
  // The mark becomes the id of the last line worked through, 5.
  EXPECT_EQ(ini("KELBRIN", "IDNR"), "5");

  const std::string today = todayText();
  // Rows come in record order: the four existing customers first, less the deleted 20009, then the
  // two created. 20002's KS34 is 20231115, the date of its invoice at 1700086400 seconds.
  EXPECT_THAT(dump("KS1000", "KS04,KS00,KS02,KS03,KS07,KS09,KS10,KS11,KS12,KS13,KS16,KS18,KS21,KS26,KS30,KS31,KS34"),
              ElementsAre("20001||AUTOIMPORT|" + today +
                              "|Hans Muster|Hauptstr. 1|DE|12345|Berlin|K|Hans Muster|"
                              "hans@example.org|||||",
                          "20010||||Treu Kunde||||||||||||20250101", "31000||||Fremd||||||||||||",
                          "20002|AUTOIMPORT|AUTOIMPORT|" + today +
                              "|Meier GmbH|Ring 5|AT||A-1010 Wien|K|Meier GmbH|"
                              "office@meier.at|002-14 Tage netto|007-Verkauf|J|15|20231115",
                          "20003|AUTOIMPORT|AUTOIMPORT|" + today +
                              "|Nina Neu|Weg 3|DE|54321|K\u00f6ln|K|Nina Neu||"
                              "002-14 Tage netto|007-Verkauf|J|15|"));
  // A new article per search name that is not there whole ("kel-A-10" is another one).
  EXPECT_THAT(dump("LA1000", "LA04,LA05,LA06,LA07,LA09,LA21,LA22,LA26,LA28,LA34"),
              ElementsAre("77|kel-A-10||||||||",
                          "1001|kel-A-1|Kopierpapier DIN A4 weiss 80 g|je 500 Blatt im Karton|"
                          "100-Kelbrin|Stck|10.5|0|J|10.5",
                          "1002|kel-B-7|Toner||100-Kelbrin|Stck|5|0|J|5"));
  // Two new articles and two new documents advance each counter by two.
  EXPECT_THAT(dump("LI1000", "NUMMER"), ElementsAre("1002"));
  EXPECT_THAT(dump("AI1000", "NUMMER"), ElementsAre("7002"));
  // Order 500 sums to 30 + 2.25 = 32.25 and holds 4 positions. Order 501 of customer 200011 stays
  // as it was, although its key begins like that of 20001. 7001 sums two positions of 10.50 to 21.
  EXPECT_THAT(dump("AS1000", "AS04,AS05,AS06,AS07,AS10,AS11,AS13,AS16,AS22,AS23,AS25,AS28,AS32,AS33,AS40"),
              ElementsAre("500||20003||A|||32.25|32.25|32.25|||||4", "501||200011||A||||||||||1",
                          "7001||20001|Hans Muster|A|20231114||21|21|21|||000-Kelbrin|100|2",
                          "7002|100234|20002|Meier GmbH|R|20231115|20231115|10|10|10|007-Verkauf|002-14 Tage netto|"
                          "000-Kelbrin|100|2"));
  // The last row's AP31 is 0: article 77 has no LA25 of 1, so its empty LA23 is copied.
  EXPECT_THAT(dump("AP1000", "AP04,AP05,AP07,AP08,AP13,AP16,AP18,AP20,AP23,AP26,AP31"),
              ElementsAre("0007001-0001|1|1001|kel-A-1|1|10.5|10.5|100-Kelbrin||7|10.5",
                          "0007001-0002|2|1001|kel-A-1|1|10.5|10.5|100-Kelbrin||7|10.5",
                          "0007002-0001|1|1002|kel-B-7|1|5|5|100-Kelbrin|007-Verkauf|7|5",
                          "0007002-0002|2|1002|kel-B-7|1|5|5|100-Kelbrin|007-Verkauf|7|5",
                          "0000500-0004|4|77|kel-A-10|1|2.25|2.25|100-Kelbrin|007-Verkauf|7|0"));
}

// Position keys of invoice lines come from the line's count within its invoice in this run, while
// an order line goes after the AS40 of the customer's order.
TEST_F(ShopDatabase, LinesReadAgainAreNotImportedTwiceAndARunWithoutLinesLogsNothing) {
  db_->client(
      "INSERT INTO benutzer VALUES (20002,'','Meier GmbH','','','Ring 5','10115','Berlin','','','','',1);"
      "INSERT INTO rechnungen VALUES (1,'20002','1700000000','B-7','Toner','5','19','100234',NULL),"
      "(2,'20002','1700000000','C-1','Heft','1','19','0',NULL)");
  KELBRIN();
  ASSERT_THAT(results(), ElementsAre("Kelbrin Kunden Angelegt: 1 Update: 0 Artikel: 2"));
  clearLogs();

  // The mark lowered: the invoice lands on its positions, the order line comes as position 2.
  setIni("IDNR=0\r\n", "IDNR=0\r\n");
  KELBRIN();
  EXPECT_THAT(results(), ElementsAre("Kelbrin Kunden Angelegt: 0 Update: 0 Artikel: 1"));
  EXPECT_THAT(dump("AP1000", "AP04"), ElementsAre("0007001-0001", "0007002-0001", "0007002-0002"));
  clearLogs();

  // No setIni here, so the mark 2 stored by the second run stays. No line is new, and no result
  // line is written.
  job("006");
  KELBRIN();
  EXPECT_THAT(results(), IsEmpty());
  EXPECT_EQ(ini("KELBRIN", "IDNR"), "2");
}

// Quendrik's prices are gross: 11.90 at the MD28 rate of 19 gives the net 11.90 * 100 / 119 =
// 10.00. The quantity 3 from anzahl makes AS16 30, AS23 35.70 and AS20 the difference 5.70. With
// rg_nr NULL the line is an order, kind A.
TEST_F(ShopDatabase, QuendrikTakesGrossPricesAndQuantitiesEndToEnd) {
  db_->client(
      "INSERT INTO benutzer (id,firma,name,vorname,strasse,plz,ort,land,telefon,fax,email) VALUES "
      "(50001,'Optik Schmidt','Schmidt','Eva','Markt 2','80331','M\u00fcnchen','','089 1','','eva@schmidt.de');"
      "INSERT INTO rechnungen VALUES (7,'50001','86399','Q-5','Brillenetui','11.90',NULL,NULL,3)");
  ::unsetenv("KORVAN_MYSQL_LIBRARY");
  // Only the second shop is set up: the first one's server does not answer.
  inst.setIni(
      "[SYSTEM]\r\nIDNR=0042\r\n[KELBRIN]\r\nHOST=127.0.0.1:1\r\nIDNR=0\r\n[QUENDRIK]\r\nHOST=" + peer_.hostSetting() +
      "\r\nUSER=" + peer_.user + "\r\nCODE=" + peer_.password + "\r\nDATA=" + db_->name() + "\r\nIDNR=6\r\n");
  // inst.run executes job "006" as a whole: the unanswering Kelbrin server leaves its mark at 0,
  // while Quendrik moves from 6 to 7.
  ASSERT_EQ(inst.run({"006"}), 0);

  EXPECT_THAT(results(), ElementsAre("Quendrik Kunden Angelegt: 1 Update: 0 Artikel: 1"));
  EXPECT_EQ(ini("QUENDRIK", "IDNR"), "7");
  EXPECT_EQ(ini("KELBRIN", "IDNR"), "0");
  // No trace line may contain the password.
  for (const std::string& t : traces()) EXPECT_EQ(t.find(peer_.password), std::string::npos) << t;
  EXPECT_THAT(dump("KS1000", "KS04,KS07,KS08,KS12,KS13"),
              ElementsAre("50001|Eva Schmidt|Optik Schmidt|M\u00fcnchen|O"));
  EXPECT_THAT(dump("LA1000", "LA05,LA09,LA22,LA26,LA33,LA34"), ElementsAre("que-Q-5|300-Optik|10|1|10|11.9"));
  // 86399 seconds are still the first day.
  EXPECT_THAT(dump("AS1000", "AS04,AS10,AS11,AS16,AS20,AS22,AS23,AS32,AS33,AS41,AS40"),
              ElementsAre("7001|A|19700101|30|5.7|30|35.7|000-Quendrik|300|300|1"));
  EXPECT_THAT(dump("AP1000", "AP04,AP13,AP16,AP18,AP19,AP20"), ElementsAre("0007001-0001|3|10|30|1|300-Optik"));
}

TEST_F(ShopDatabase, FailuresLoseNothing) {
  db_->client(
      "INSERT INTO rechnungen VALUES (1,'20009','1700000000','A-1','Papier','1','19','0',NULL),"
      "(2,'20009','1700000000','A-2','Stifte','1','19','0',NULL)");
  addCustomer({"KS04=20009", "KS07=Alt Kunde"});

  // No server: nothing happens, the mark stays.
  setIni("IDNR=0\r\n", "IDNR=0\r\n", "127.0.0.1:1");
  // The unanswering server leaves the mark at 0 and writes no position.
  KELBRIN();
  EXPECT_THAT(results(), IsEmpty());
  EXPECT_EQ(ini("KELBRIN", "IDNR"), "0");
  EXPECT_THAT(dump("AP1000", "AP04"), IsEmpty());

  // The customer statement fails: no customer counts as gone. The document counter is held by
  // another user: the pass stops before the line, which is read again next run.
  db_->client("DROP TABLE benutzer");
  setIni("IDNR=0\r\n", "IDNR=0\r\n");
  {
    auto counter = open("AI1000");
    ASSERT_TRUE(counter->rlock());
    KELBRIN();
  }
  EXPECT_THAT(dump("KS1000", "KS04"), ElementsAre("20009"));
  EXPECT_THAT(results(), IsEmpty());
  // The article may already be made at this point; only the document step failed.
  EXPECT_TRUE(traced("ERROR Kelbrin LOCK AI1000"));
  EXPECT_EQ(ini("KELBRIN", "IDNR"), "0");
  EXPECT_THAT(dump("AS1000", "AS04"), IsEmpty());

  // Without the lock both lines go into the new order 7001 and the mark reaches 2. 20009 is
  // already in KS1000, so the dropped table is not needed.
  KELBRIN();
  EXPECT_THAT(dump("AP1000", "AP04"), ElementsAre("0007001-0001", "0007001-0002"));
  EXPECT_EQ(ini("KELBRIN", "IDNR"), "2");
}

// Order 600 of 20005 is full, so that customer's order line gets position 100, finds no later
// order of 20005, and opens 7001 at position 1. The 100 lines of invoice 555 fill 7002 with 99
// positions. The 100th gives (100 - 1) / 99 = 1 further document at position 1, which opens 7003.
TEST_F(ShopDatabase, AFullDocumentPassesItsLinesOnAndTheyStayWhereTheyWentOnARerun) {
  db_->client(
      "INSERT INTO benutzer (id,name) VALUES (20005,'Voll'),(20006,'Viel');"
      "INSERT INTO rechnungen (id,user_id,zeit,artnr,bezeichnung,preis,rg_nr) VALUES "
      "(1,'20005','1700000000','A-1','Papier','1','0')");
  // The customer's order holds 99 positions already.
  addDocument({"AS04=600", "AS06=20005", "AS10=A", "AS40=99"});
  // One INSERT of 100 rows, ids 2 to 101.
  std::string lines;
  for (int id = 2; id <= 101; ++id) {
    lines += std::string(lines.empty() ? "" : ",") + "(" + std::to_string(id) +
             ",'20006','1700000000','B-1','Toner','2','555')";
  }
  db_->client("INSERT INTO rechnungen (id,user_id,zeit,artnr,bezeichnung,preis,rg_nr) VALUES " + lines);

  KELBRIN();
  ASSERT_THAT(results(), ElementsAre("Kelbrin Kunden Angelegt: 2 Update: 0 Artikel: 101"));
  // The order line opens a new order; the invoice's 100th line opens a second document of the invoice.
  EXPECT_THAT(dump("AS1000", "AS04,AS05,AS06,AS10,AS40"),
              ElementsAre("600||20005|A|99", "7001||20005|A|1", "7002|555|20006|R|99", "7003|555|20006|R|1"));
  // Keys come in record order, so index 99 is the last position of 7002.
  const std::vector<std::string> keys = dump("AP1000", "AP04");
  ASSERT_EQ(keys.size(), 101u);
  EXPECT_EQ(keys[0], "0007001-0001");
  EXPECT_EQ(keys[99], "0007002-0099");
  EXPECT_EQ(keys[100], "0007003-0001");

  // The invoice read again lands on its positions in both documents.
  clearLogs();
  setIni("IDNR=1\r\n", "IDNR=0\r\n");
  KELBRIN();
  EXPECT_THAT(results(), IsEmpty());
  EXPECT_EQ(dump("AP1000", "AP04").size(), 101u);
  EXPECT_EQ(ini("KELBRIN", "IDNR"), "101");
}

// Blanks around the number are accepted; 86399 seconds still fall on the first day, 86400 on the
// second.
TEST(Unixttod, WholeDaysSince1970) {
  struct Case {
    const char* seconds;
    const char* date;
  };
  for (const Case& c :
       {Case{"", "19700101"}, {"86399", "19700101"}, {"86400", "19700102"}, {" 1700000000 ", "20231114"}}) {
    EXPECT_EQ(base::dtos(UNIXTTOD(c.seconds)), c.date) << c.seconds;
  }
}

}  // namespace
}  // namespace tool::shops::testing
