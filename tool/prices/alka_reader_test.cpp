// ALKAAKT against two real FTP servers: the main account's list updates the import table and the
// articles, an extra account's only its own prices in the import table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool/prices/prices.h"
#include "tool/prices/prices_test_support.h"

namespace tool::prices::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

class AlkaReaderTest : public PricesTest {
 protected:
  std::vector<std::string> traceLines() const {
    std::vector<std::string> lines = inst.trace();
    for (std::string& l : lines) l = l.substr(4);
    return lines;
  }
  // IM00 and the prices IM06 (main) and IM11 (extra) of the import table, by python3-dbf.
  std::vector<std::string> importPrices() const {
    std::vector<std::string> out;
    for (const std::string& line : dump("IM1160")) {
      const std::vector<std::string> f = fields(line);
      out.push_back(f[0] + " " + f[6] + " " + f[11] + " " + f[18]);
    }
    return out;
  }
};

constexpr const char* kMainList =
    "#TXTYPE=FULL\n"
    "!>\n"  // an end before any start carries nothing
    "<!ARTICLE\n"
    "ID=A-1\n"
    "TX1=Ordner breit blau mit Griffloch und Etikett\n"
    "CAT=BUERO\n"
    "NETPRICE=1.70\n"
    "CATPRICE=3.20\n"
    "BME=ST\n"
    "BASEEAN=4001234000011\n"
    "UST=19\n"
    "SUPID=99\n"
    "SUPNAME=Hersteller\n"
    "XCATPRICE1=3.00\n"
    "XCATPRICE1-LIMIT=10\n"
    "!>\n"
    "<!ARTICLE\n"
    "ID=A-2\n"
    "NETPRICE=3.00\n"
    "CATPRICE=6.00\n"
    "UST=7\n"
    "!>\n"
    "<!ARTICLE\n"
    "ID=A-3\n"
    "NETPRICE=40.00\n"
    "CATPRICE=80.00\n"
    "UST=0\n"
    "!>\n";

TEST_F(AlkaReaderTest, MainAndExtraAccounts) {
  link(1, "A-1", kAlka);
  link(2, "A-2", kAlka);
  link(3, "A-3", kAlka);
  // An old record that the full list removes.
  addRows("IM1160", {{{"IM00", chr("ALT")}}});
  writeFile((ftpRoot(0) / "GID").string(), "0123456789abcdef0123456789abcdef0123-rest\n");
  writeFile((ftpRoot(0) / "pl/plalkawws.txt").string(), kMainList);
  writeFile((ftpRoot(1) / "GID").string(), "\r\n");  // an empty id is none
  // The extra account's list: its own price for A-1, and a full mark that empties nothing.
  writeFile((ftpRoot(1) / "pl/plalkawws.txt").string(),
            "#TXTYPE=FULL\n<!\nID=A-1\nTX1=Ordner breit blau mit Griffloch und "
            "Etikett\nNETPRICE=1.55\n!>\n<!\nSUPID=X-9\nNETPRICE=1\n!>\n");
  openArticleTables();

  EXPECT_TRUE(ALKAAKT(19, 7));
  closeArticleTables();

  // the main price in IM06 and the extra account's in IM11; SUPID= set no article number.
  EXPECT_THAT(importPrices(), ElementsAre("A-1 1.70 1.55 1", "A-2 3.00  2", "A-3 40.00  0", "  1.00 1"));
  const std::vector<std::string> first = fields(dump("IM1160")[0]);
  // The extra account's record of A-1 came last; supplier id and name stay from the main list.
  EXPECT_EQ(first[1], "Ordner breit blau mit");
  EXPECT_EQ(first[2], "Griffloch und Etikett");
  EXPECT_EQ(first[9], "99");
  EXPECT_EQ(first[10], "Hersteller");

  // Tax classes: the reduced rate gives 2, the rate 0 is stored as class 1 with the full rate.
  EXPECT_THAT(fields(dump("LA1000")[0]),
              ElementsAre("1", "Ordner breit blau", "1", "ST", "1.70", "1.87", "1", "3.20", "3.8080"));
  EXPECT_EQ(fields(dump("LA1000")[1])[6], "2");
  EXPECT_EQ(fields(dump("LA1000")[1])[8], "6.4200");
  EXPECT_EQ(fields(dump("LA1000")[2])[6], "1");
  EXPECT_THAT(dump("SP1000"), ElementsAre("AUTOIMPORT 70002|20260310||1|10.00|3.00|0.00|0.00|0.00|0.00"));

  const std::vector<std::string> os = fields(dump("OS1000")[1]);
  EXPECT_EQ(os[6], "0123456789abcdef0123456789abcdef0123");
  EXPECT_FALSE(os[7].empty());                  // the list's date from the server
  EXPECT_EQ(fields(dump("OS1000")[2])[7], "");  // the extra account keeps its date
  EXPECT_THAT(traceLines(), Contains("ALKA CONNECT FTP K100"));
  EXPECT_THAT(traceLines(), Contains("ALKA GID ALT old-id NEU 0123456789abcdef0123456789abcdef0123"));
  EXPECT_THAT(traceLines(), Contains("ALKA FULL"));
  EXPECT_THAT(traceLines(), Contains("ALKA EXTRA FULL"));
  EXPECT_THAT(traceLines(), Contains("ERROR ALKA GUD K200"));
  EXPECT_EQ(fields(dump("OS1000")[2])[6], "");
  EXPECT_FALSE(fs::exists(zip("ALKADATA.TXT")));
  EXPECT_FALSE(fs::exists(zip("ALKA_GID.TXT")));
}

TEST_F(AlkaReaderTest, NoConnectionAndNoListLeaveEverything) {
  auto os = platform::dbf::Table::open(daten("OS1000"), {});
  for (uint32_t r : {2u, 3u}) {
    os->gotoRecord(r);
    ASSERT_TRUE(os->rlock());
    os->putField("OS09", chr("wrong"));
    os->commit();
  }
  os->close();
  link(1, "A-1", kAlka);
  openArticleTables();
  EXPECT_FALSE(ALKAAKT(19, 7));
  closeArticleTables();
  EXPECT_THAT(traceLines(), Contains("ERROR ALKA CONNECT FTP K100"));
  EXPECT_THAT(traceLines(), Contains("ERROR FILE " + zip("ALKADATA.TXT")));
  EXPECT_THAT(traceLines(), Not(Contains("ALKA ENDE")));
  EXPECT_EQ(fields(dump("OS1000")[1])[6], "old-id");
}

}  // namespace
}  // namespace tool::prices::testing
