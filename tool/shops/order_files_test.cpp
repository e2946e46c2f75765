// The shop order files against a real FTP server (pyftpdlib on 127.0.0.1, started here), with office
// tables made by our engine and read back with python3-dbf; the archive read with Python's zipfile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "base/codepage.h"
#include "tests/support/ftp_peer.h"
#include "tests/support/missing_peer.h"
#include "tool/shops/shops.h"
#include "tool/shops/shops_test_support.h"

namespace tool::shops::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The FTP peer is started with these credentials; the first VSHOP test checks that no trace
// contains the password.
constexpr const char* kUser = "shop";
constexpr const char* kPassword = "Shop-Pw9";

// An openTRANS ORDER as the shop writes it: Windows code page, the ampersand escaped twice.
std::string openTransOrder() {
  // The text is converted to the Windows code page before it is written. The name holds
  // "&amp;#38;", which the XML reader turns into "&#38;" and XML2OEM then into "&". The articles
  // have blanks around them, and the three taxes go with rates 19 and 7 from MD1000.
  return base::utf8ToCp1252(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<ORDER version=\"1.0\"><ORDER_HEADER><ORDER_INFO><ORDER_ID>PO-99</ORDER_ID><ORDER_PARTIES>"
      "<DELIVERY_PARTY><PARTY><PARTY_ID type=\"buyer\">4711</PARTY_ID><ADDRESS><NAME>M\u00fcller &amp;#38; "
      "S\u00f6hne</NAME><NAME2>Einkauf</NAME2><CONTACT_NAME>Frau Kunde</CONTACT_NAME><STREET>Hauptstr. 5</STREET>"
      "<ZIP>10115</ZIP><CITY>Berlin</CITY><COUNTRY>Deutschland</COUNTRY></ADDRESS></PARTY></DELIVERY_PARTY>"
      "</ORDER_PARTIES></ORDER_INFO></ORDER_HEADER><ORDER_ITEM_LIST>"
      "<ORDER_ITEM><ARTICLE_ID><SUPPLIER_AID>  ABC-12X </SUPPLIER_AID></ARTICLE_ID><QUANTITY>2</QUANTITY>"
      "<ARTICLE_PRICE><PRICE_AMOUNT>4.50</PRICE_AMOUNT><TAX>0.19</TAX></ARTICLE_PRICE></ORDER_ITEM>"
      "<ORDER_ITEM><ARTICLE_ID><SUPPLIER_AID>k-7</SUPPLIER_AID></ARTICLE_ID><QUANTITY>1</QUANTITY>"
      "<ARTICLE_PRICE><PRICE_AMOUNT>10</PRICE_AMOUNT><TAX>0.07</TAX></ARTICLE_PRICE></ORDER_ITEM>"
      "<ORDER_ITEM><ARTICLE_ID><SUPPLIER_AID>z-1</SUPPLIER_AID></ARTICLE_ID><QUANTITY>3</QUANTITY>"
      "<ARTICLE_PRICE><PRICE_AMOUNT>1</PRICE_AMOUNT><TAX>0.16</TAX></ARTICLE_PRICE></ORDER_ITEM>"
      "</ORDER_ITEM_LIST></ORDER>\n");
}

// The fields are text written into the XML as given, so a test can pass values like "0.125".
struct Item {
  std::string article, quantity, price;
};

// An openTRANS ORDER of one customer with these items, as the shop writes it.
std::string openTransOrder(const std::string& customer, const std::vector<Item>& items) {
  // Only the buyer's PARTY_ID is given, with no address; every item carries TAX 0.19.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<ORDER version=\"1.0\"><ORDER_HEADER><ORDER_INFO>"
      "<ORDER_PARTIES><DELIVERY_PARTY><PARTY><PARTY_ID type=\"buyer\">" +
      customer + "</PARTY_ID></PARTY></DELIVERY_PARTY></ORDER_PARTIES></ORDER_INFO></ORDER_HEADER><ORDER_ITEM_LIST>";
  for (const Item& i : items) {
    xml += "<ORDER_ITEM><ARTICLE_ID><SUPPLIER_AID>" + i.article + "</SUPPLIER_AID></ARTICLE_ID><QUANTITY>" +
           i.quantity + "</QUANTITY><ARTICLE_PRICE><PRICE_AMOUNT>" + i.price +
           "</PRICE_AMOUNT><TAX>0.19</TAX></ARTICLE_PRICE></ORDER_ITEM>";
  }
  return xml + "</ORDER_ITEM_LIST></ORDER>\n";
}

class ShopOrderFiles : public ShopTest {
 protected:
  // The server starts once for the suite. When the Python modules are missing, missing_ is not
  // empty and server_ stays null; SetUp then skips through KORVAN_NEED_PEER before touching
  // server_.
  static void SetUpTestSuite() {
    missing_ = missingPython("pyftpdlib, dbf");
    if (missing_.empty()) server_ = std::make_unique<FtpPeer>(kUser, kPassword);
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    KORVAN_NEED_PEER(missing_);
    ASSERT_NE(server_->port(), 0) << server_->log();
    // Each test starts with only empty "out" and "shop" folders on the server.
    server_->clear({"out", "shop"});
    makeTable("IA1000",
              "IA00 C10,IA01 D,IA04 N8,IA05 C10,IA08 N12.2,IA10 N8,IA11 C30,IA12 C30,IA13 C30,IA14 C20,"
              "IA15 C10,IA16 C25",
              {{"IA1001", "IA04"}});
    makeTable("IA2000", "IA00 N8,IA01 C2,IA02 C20,IA03 C30,IA06 N8.2,IA07 N10.2,IA09 N12.2,IA10 N1",
              {{"IA2001", "STR(IA00,8)+IA01"}});
    makeTable("AA1000", "AA00 C10,AA01 D,AA04 N8,AA05 C30,AA06 C20,AA07 D,AA09 C30,AA10 C20", {{"AA1001", "AA04"}});
    makeTable("AI1000", "NUMMER N10");
    // The counter starts at 7000, so the first order of a test gets 7001.
    add("AI1000", {"NUMMER=7000"});
    makeTable("MD1000", "MD28 N5.2,MD29 N5.2");
    add("MD1000", {"MD28=19", "MD29=7"});
    makeTable("OS1000", "OS05 C3,OS06 C40,OS08 C20,OS09 C20");
    // The first record's code is B, and it points at an unreachable port. ASHOP skips records
    // whose OS05 does not begin with "A", so it connects with the second record.
    add("OS1000", {"OS05=B", "OS06=127.0.0.1:1"});
    add("OS1000", {"OS05=A", "OS06=" + host(), std::string("OS08=") + kUser, std::string("OS09=") + kPassword});
  }

  static fs::path root() { return server_->root(); }
  static std::string host() { return server_->host(); }
  std::string zip(const std::string& name = "") const {
    return inst.data() + "/zip" + (name.empty() ? "" : "/" + name);
  }
  std::vector<std::string> zipFolder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(zip())) names.push_back(e.path().filename().string());
    return names;
  }
  std::vector<std::string> serverFolder(const char* folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root() / folder)) names.push_back(e.path().filename().string());
    return names;
  }
  std::vector<std::string> archive() const {
    // Each line lists an entry's name and its compression type; 8 is deflate in zipfile.
    const auto r = runCommand({"/usr/bin/python3", "-c",
                               "import sys, zipfile\nfor i in zipfile.ZipFile(sys.argv[1]).infolist(): "
                               "print(i.filename, i.compress_type)",
                               zip("DATASHOP.ZIP")});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return splitLines(r.output);
  }

  static inline std::unique_ptr<FtpPeer> server_;
  static inline std::string missing_;
};

TEST_F(ShopOrderFiles, VshopImportsOpenTransOrdersAndKeepsWhatItCannotRead) {
  // order1.xml imports and broken.xml downloads but fails to import. note.txt does not match
  // "*.xml", so it stays on the server.
  writeFile(root() / "out" / "order1.xml", openTransOrder());
  writeFile(root() / "out" / "broken.xml", "<ORDER><ORDER_ITEM>");
  writeFile(root() / "out" / "note.txt", "not an order");
  inst.setIni("[VSHOP]\r\nHOST=" + host() + "\r\nUSER=" + kUser + "\r\nCODE=" + kPassword + "\r\n");
  job("020");

  EXPECT_TRUE(VSHOP());

  const std::string today = todayText();
  // Articles come out trimmed and lower-cased. Taxes 0.19, 0.07 and 0.16 give classes 1, 2 and 0,
  // and the sum is 2*4.5 + 10 + 3*1 = 22.
  EXPECT_THAT(dump("IA2000", "IA00,IA01,IA02,IA03,IA06,IA07,IA09,IA10"),
              ElementsAre("7001|01|abc-12x|Artikel abc-12x|2|4.5|9|1", "7001|02|k-7|Artikel k-7|1|10|10|2",
                          "7001|03|z-1|Artikel z-1|3|1|3|0"));
  EXPECT_THAT(dump("IA1000", "IA00,IA01,IA04,IA05,IA08,IA10,IA11,IA12,IA13,IA14,IA15,IA16"),
              ElementsAre("AUTOIMPORT|" + today +
                          "|7001|VSHOP|22|4711|M\u00fcller & S\u00f6hne|Einkauf|Hauptstr. 5|Deutschland|10115|Berlin"));
  EXPECT_THAT(dump("AA1000", "AA00,AA01,AA04,AA05,AA06,AA07,AA09"),
              ElementsAre("AUTOIMPORT|" + today + "|7001|VSHOP|PO-99|" + today + "|Frau Kunde"));
  EXPECT_THAT(dump("AI1000", "NUMMER"), ElementsAre("7001"));
  // Both orders were archived (deflated) and deleted on the server; the one that could not be read is
  // kept beside the archive, and the user hears of it.
  EXPECT_THAT(archive(), UnorderedElementsAre("ORDER1.XML 8", "BROKEN.XML 8"));
  EXPECT_THAT(serverFolder("out"), ElementsAre("note.txt"));
  // The imported copy is removed, and the broken one is renamed to <name>.BAD.
  EXPECT_THAT(zipFolder(), UnorderedElementsAre("DATASHOP.ZIP", "BROKEN.XML.BAD"));
  EXPECT_THAT(results(), ElementsAre("ERROR VSHOP BROKEN.XML.BAD"));
  EXPECT_TRUE(traced("FTP CONNECT " + host()));
  EXPECT_TRUE(traced("FTP " + host() + " FILE order1.xml OK"));
  EXPECT_TRUE(traced("FTP DELE FILE order1.xml"));
  EXPECT_TRUE(traced("FTP FILE " + zip("ORDER1.XML")));
  for (const std::string& t : traces()) EXPECT_EQ(t.find(kPassword), std::string::npos) << t;
}

TEST_F(ShopOrderFiles, AmountsAreStoredAsTheOfficeRoundsThemAndAnOrderTooWideIsKeptWhole) {
  // The order tables as the office application makes them: written by another program.
  makeOfficeTable("IA1000",
                  "IA00 C(10); IA01 D; IA04 N(8,0); IA05 C(10); IA08 N(12,2); IA10 N(8,0); IA11 C(30); IA12 C(30); "
                  "IA13 C(30); IA14 C(20); IA15 C(10); IA16 C(25)",
                  {{"IA1001", "IA04"}});
  makeOfficeTable(
      "IA2000", "IA00 N(8,0); IA01 C(2); IA02 C(20); IA03 C(30); IA06 N(8,2); IA07 N(10,2); IA09 N(12,2); IA10 N(1,0)",
      {{"IA2001", "STR(IA00,8)+IA01"}});
  // 0.335, 2.675 and 1.005 lie just below their halves in binary; 0.125 is a quantity with more
  // decimals than its field.
  writeFile(root() / "out" / "a.xml", openTransOrder("1", {{"p-335", "2", "0.335"}}));
  // 2.675 is stored as 2.68, and 3*2.68 gives a line value of 8.04.
  writeFile(root() / "out" / "b.xml", openTransOrder("2", {{"p-2675", "3", "2.675"}}));
  // Traced line by line: 2*0.34 = 0.68; 3*2.68 = 8.04; 1.005 is stored as 1.01; 1.5*0.33 = 0.495,
  // stored as 0.5; 0.125 is stored as 0.13 and 0.13*10 = 1.3. The sum is 0.68 + 8.04 + 1.01 + 0.5
  // + 1.3 = 11.53.
  writeFile(root() / "out" / "c.xml", openTransOrder("3", {{"m-1", "2", "0.335"},
                                                           {"m-2", "3", "2.675"},
                                                           {"m-3", "1", "1.005"},
                                                           {"m-4", "1.5", "0.333"},
                                                           {"m-5", "0.125", "10"}}));
  // The second line's value, 9999999990.00, does not fit IA09 (N12.2).
  writeFile(root() / "out" / "d.xml", openTransOrder("4", {{"w-1", "1", "1"}, {"w-2", "1000", "9999999.99"}}));
  inst.setIni("[VSHOP]\r\nHOST=" + host() + "\r\nUSER=" + kUser + "\r\nCODE=" + kPassword + "\r\n");
  job("020");

  EXPECT_TRUE(VSHOP());

  // The line value is the stored quantity times the stored price, rounded; the sum adds the stored
  // line values. The files come in the server's list order, so the records are matched by content.
  EXPECT_THAT(
      dump("IA2000", "IA02,IA01,IA06,IA07,IA09"),
      UnorderedElementsAre("p-335|01|2|0.34|0.68", "p-2675|01|3|2.68|8.04", "m-1|01|2|0.34|0.68", "m-2|02|3|2.68|8.04",
                           "m-3|03|1|1.01|1.01", "m-4|04|1.5|0.33|0.5", "m-5|05|0.13|10|1.3"));
  // Each sum adds the stored line values, not the unrounded products.
  EXPECT_THAT(dump("IA1000", "IA10,IA08"), UnorderedElementsAre("1|0.68", "2|8.04", "3|11.53"));
  // The order that does not fit left nothing: no line, head, reference or number.
  EXPECT_THAT(dump("AA1000", "AA04"), UnorderedElementsAre("7001", "7002", "7003"));
  EXPECT_THAT(dump("AI1000", "NUMMER"), ElementsAre("7003"));
  EXPECT_THAT(zipFolder(), UnorderedElementsAre("DATASHOP.ZIP", "D.XML.BAD"));
  EXPECT_THAT(results(), ElementsAre("ERROR VSHOP D.XML.BAD"));
  // The trace carries the order's marker, here VSHOP.
  EXPECT_TRUE(traced("ERROR VSHOP FELD IA09 9999999990 zu breit"));
  EXPECT_THAT(serverFolder("out"), IsEmpty());
}

TEST_F(ShopOrderFiles, AQuantityTooWideLeavesTheTablesAsTheyWere) {
  makeOfficeTable(
      "IA2000", "IA00 N(8,0); IA01 C(2); IA02 C(20); IA03 C(30); IA06 N(8,2); IA07 N(10,2); IA09 N(12,2); IA10 N(1,0)",
      {{"IA2001", "STR(IA00,8)+IA01"}});
  // The second line's quantity, 1234567, does not fit IA06 (N8.2).
  writeFile(root() / "shop" / "auftrag.txt", "DELV_KDNR=4711\r\n1|2|x|A-1\r\n2|1234567|x|A-2\r\n");
  inst.setIni("");
  job("024");
  // Every table and index file, byte for byte.
  const auto files = [&] {
    std::map<std::string, std::string> out;
    for (const char* folder : {"/DATEN", "/INDEX"}) {
      for (const auto& e : fs::directory_iterator(inst.dat1() + folder))
        out[folder + e.path().filename().string()] = readFile(e.path());
    }
    return out;
  };
  const std::map<std::string, std::string> before = files();

  // ASHOP returns false even when it runs through, so its result is not checked.
  ASHOP();

  const std::map<std::string, std::string> after = files();
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [name, bytes] : before) EXPECT_TRUE(after.at(name) == bytes) << name << " changed";
  EXPECT_THAT(zipFolder(), UnorderedElementsAre("DATASHOP.ZIP", "AUFTRAG.TXT.BAD"));
  EXPECT_THAT(results(), ElementsAre("ERROR ASHOP AUFTRAG.TXT.BAD"));
  // Text orders carry the marker ALKA.
  EXPECT_TRUE(traced("ERROR ALKA FELD IA06 1234567 zu breit"));
}

TEST_F(ShopOrderFiles, ShopRequestFetchesTheTextOrdersEndToEnd) {
  // Lines between "!END" and "!BODY" are not imported, and neither is "3|1|ART-3", which has only
  // three fields. The customer comes from SH_EXTERNAL_ACCOUNT_ID_1 (4711), not DELV_KDNR, and the
  // street is joined with its number.
  writeFile(root() / "shop" / "auftrag1.txt",
            "1|2|x|ART-1|y\r\nDELV_KDNR=123\r\nSH_EXTERNAL_ACCOUNT_ID_1=4711\r\nDELV_NAM1=B\u00e4cker Schmidt\r\n"
            "DELV_STR=Hauptstr.\r\nDELV_STR_NR=5\r\nDELV_PCODE=10115\r\nDELV_CITY=Berlin\r\nORDER_REF=B-77\r\n"
            "SH_ORDER_CONTACT=Herr Schmidt\r\nSH_ASSIGNED_COSTCENTERT=KST 9\r\n!END\r\n9|9|9|NICHT\r\n!BODY\r\n"
            "2|5|z|ART-2\r\n3|1|ART-3\r\n");
  // A server file named like the archive must not replace it.
  writeFile(root() / "shop" / "datashop.zip", "not an archive");
  inst.setIni("[ALKASHOP]\r\nSCAN=5\r\n");
  writeFile(inst.data() + "/tmp/300.JOB", "24\r\n");
  ::unsetenv("KORVAN_MYSQL_LIBRARY");

  // The whole program runs with argument "011". The result message then lands in XX1300.NTX,
  // compared byte for byte.
  ASSERT_EQ(inst.run({"011"}), 0);

  EXPECT_EQ(readFile(inst.dat1() + "/INDEX/XX1300.NTX"),
            "\r\nAuftr\x84ge Shop wurde gepr\x81"
            "ft.\r\n");
  EXPECT_THAT(dump("IA2000", "IA00,IA01,IA02,IA03,IA06,IA07,IA09,IA10"),
              ElementsAre("7001|01|ART-1|Artikel ART-1|2|0|0|1", "7001|02|ART-2|Artikel ART-2|5|0|0|1"));
  EXPECT_THAT(dump("IA1000", "IA04,IA05,IA08,IA10,IA11,IA13,IA15,IA16"),
              ElementsAre("7001|ALKA|0|4711|B\u00e4cker Schmidt|Hauptstr. 5|10115|Berlin"));
  EXPECT_THAT(dump("AA1000", "AA04,AA05,AA09,AA10"), ElementsAre("7001|ALKASHOP B-77|Herr Schmidt|KST 9"));
  EXPECT_THAT(archive(), ElementsAre("AUFTRAG1.TXT 8"));
  // localNameOf refuses a file named like the archive, so datashop.zip stays on the server and is
  // traced as a FILE error.
  EXPECT_THAT(serverFolder("shop"), ElementsAre("datashop.zip"));
  EXPECT_THAT(zipFolder(), ElementsAre("DATASHOP.ZIP"));
  EXPECT_TRUE(traced("FTP CONNECT A"));
  EXPECT_TRUE(traced("FTP A LIST SHOP"));
  EXPECT_TRUE(traced("FTP A FILE datashop.zip ERROR"));
  EXPECT_TRUE(traced("FTP A FILE auftrag1.txt OK"));
}

TEST_F(ShopOrderFiles, OrdersThatCannotBeNumberedAreKeptAndLongOrdersSplit) {
  inst.setIni("");
  job("020");
  // Without the counter table the order gets no number: nothing is written, the file stays.
  const std::string file = zip("ORDER.TXT");
  writeFile(file, "ORDER_REF=X\r\n1|1|x|A\r\n");
  // Without the counter table saveOrder fails before writing anything, and ASAVE returns false.
  fs::remove(table("AI1000"));
  EXPECT_FALSE(ASAVE(file));
  EXPECT_THAT(dump("IA1000", "IA04"), IsEmpty());
  EXPECT_TRUE(traced("ERROR ALKA DBFOPEN AI1000"));

  // 100 positions: the position number has two digits, so the 100th opens a second order.
  makeTable("AI1000", "NUMMER N10");
  std::string text;
  // 100 positions, on an empty new counter: the first 99 lines form order 1 with positions 01 to
  // 99, and the 100th opens order 2 at position 01.
  for (int i = 1; i <= 100; ++i) text += "1|1|x|P" + std::to_string(i) + "\r\n";
  writeFile(file, text);
  EXPECT_TRUE(ASAVE(file));
  const std::vector<std::string> lines = dump("IA2000", "IA00,IA01,IA02");
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines[98], "1|99|P99");
  EXPECT_EQ(lines[99], "2|01|P100");
  EXPECT_THAT(dump("IA1000", "IA04"), ElementsAre("1", "2"));
}

TEST_F(ShopOrderFiles, FlatOrderLayout) {
  inst.setIni("");
  job("020");
  const std::string file = zip("FLAT.XML");
  writeFile(file,
            "<bestellung><kdnr>815</kdnr><firma1>Amt</firma1><strasse>Platz 1</strasse><plz>10115</plz><ort>Berlin"
            "</ort><nachname>Meier</nachname><kostenstelle>K1</kostenstelle><belegnr>B-5</belegnr>"
            "<position><pos_artikelnr>P-1</pos_artikelnr><pos_menge>2</pos_menge><pos_preis>10</pos_preis>"
            "<pos_mwst>19</pos_mwst><pos_rabatt>10</pos_rabatt></position></bestellung>\n");
  // A price of 10 with a discount of 10 is stored as 9, giving 2*9 = 18. VAT 19 gives class 1, and
  // the surname becomes "Herr Meier".
  EXPECT_TRUE(VSAVE3(file));
  EXPECT_THAT(dump("IA2000", "IA02,IA06,IA07,IA09,IA10"), ElementsAre("P-1|2|9|18|1"));
  EXPECT_THAT(dump("IA1000", "IA08,IA10,IA11,IA13"), ElementsAre("18|815|Amt|Platz 1"));
  EXPECT_THAT(dump("AA1000", "AA05,AA09,AA10"), ElementsAre("VSHOP B-5|Herr Meier|K1"));
}

TEST(Xml2Oem, WindowsTextToCodePage850WithTheAmpersandRestored) {
  // One level of "&#38;" is undone: the single one becomes "&" and "&#38;#38;" becomes "&#38;".
  // Empty text stays empty.
  EXPECT_EQ(XML2OEM("M\xfcller &#38; S\xf6hne &#38;#38;"), "M\x81ller & S\x94hne &#38;");
  EXPECT_EQ(XML2OEM(""), "");
}

}  // namespace
}  // namespace tool::shops::testing
