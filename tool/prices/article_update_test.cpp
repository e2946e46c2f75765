// LAGERAKT and LAEK2 on article tables made with the engine, read back with python3-dbf.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/file/fault.h"
#include "tool/prices/prices.h"
#include "tool/prices/prices_test_support.h"

namespace tool::prices::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ArticleUpdateTest : public PricesTest {
 protected:
  static PriceRecord record(const std::string& number, double purchase, double list, double creditor = kRing) {
    PriceRecord r;
    r.article = number;
    r.purchase = purchase;
    r.list = list;
    r.unit = "PAK";
    r.creditor = creditor;
    r.fullVat = 19;
    r.reducedVat = 7;
    return r;
  }
  // LA04|LA05|LA20|LA21|LA22|LA23|LA26|LA33|LA34 of an article.
  std::vector<std::string> articleRow(int id) const {
    for (const std::string& line : dump("LA1000")) {
      if (std::stoi(fields(line)[0]) == id) return fields(line);
    }
    return {};
  }
  std::vector<std::string> traceLines() const {
    std::vector<std::string> lines = inst.trace();
    for (std::string& l : lines) l = l.substr(4);  // the job column
    return lines;
  }
};

TEST_F(ArticleUpdateTest, PackPricesBecomeUnitPricesWithSurchargeAndVat) {
  link(1, "R-100", kRing, -6);
  openArticleTables();
  PriceRecord r = record("  r-100 ", 12.00, 24.00);
  EXPECT_TRUE(LAGERAKT(r));
  closeArticleTables();
  // 12.00 per pack of 6 is 2.00 a piece; 10 % general surcharge; gross with 19 %.
  EXPECT_THAT(articleRow(1), ElementsAre("1", "Ordner breit blau", "1", "PAK", "2.00", "2.20", "1", "4.00", "4.7600"));
  EXPECT_THAT(traceLines(), ElementsAre("Ordner breit bl      3.00->      4.00      1.50->      2.00"));
  // The link keeps the supplier's pack price.
  EXPECT_EQ(fields(dump("LL1000")[0])[3], "12.00");
  // The same record again changes nothing.
  openArticleTables();
  EXPECT_FALSE(LAGERAKT(r));
}

// The other programs read each change at once; the disk is synced once at the end of the run
// (PREISLISTEN), not once an article.
TEST_F(ArticleUpdateTest, ChangesAreReadableAtOnceWithoutASyncPerArticle) {
  link(1, "R-1", kRing);
  link(2, "R-2", kRing);
  link(3, "R-3", kRing);
  openArticleTables();
  const uint64_t before = platform::file::callCount(platform::file::Call::kFsync);
  for (const char* number : {"R-1", "R-2", "R-3"}) EXPECT_TRUE(LAGERAKT(record(number, 10, 20))) << number;
  EXPECT_EQ(platform::file::callCount(platform::file::Call::kFsync), before);
  // Read by python3-dbf while the tables are still open here.
  for (int id = 1; id <= 3; ++id) EXPECT_EQ(articleRow(id)[7], "20.00") << id;
  closeArticleTables();
}

TEST_F(ArticleUpdateTest, OnlyTheExactNumberOfTheSameSupplierIsTheLink) {
  link(1, "R-10", kAlka);
  link(2, "R-100", kRing);
  link(3, "R-10", kRing);
  openArticleTables();
  EXPECT_TRUE(LAGERAKT(record("R-10", 50, 90)));
  EXPECT_FALSE(LAGERAKT(record("R-1", 50, 90)));      // a prefix of two numbers, no link of its own
  EXPECT_FALSE(LAGERAKT(record("R-10", 50, 90, 0)));  // no creditor
  EXPECT_FALSE(LAGERAKT(record("", 50, 90)));
  closeArticleTables();
  EXPECT_EQ(articleRow(1)[7], "3.00");
  EXPECT_EQ(articleRow(2)[7], "6.00");
  EXPECT_EQ(articleRow(3)[7], "90.00");
}

TEST_F(ArticleUpdateTest, PurchaseDataKeptWhenNotTakenAndTaxClasses) {
  link(1, "R-1", kRing);
  link(2, "R-2", kRing);
  link(3, "R-3", kRing);
  openArticleTables();
  PriceRecord keep = record("R-1", 9.99, 5.00);
  keep.takePurchase = false;
  keep.taxClass = 2;
  EXPECT_TRUE(LAGERAKT(keep));
  PriceRecord none = record("R-2", 3.00, 6.00);
  none.taxClass = 0;
  EXPECT_TRUE(LAGERAKT(none));
  EXPECT_TRUE(LAGERAKT(none));  // class 0 is stored as 1, so it differs on every run
  closeArticleTables();
  // LA21, LA22 and LA23 stay; list price, class and gross price with the reduced rate change.
  EXPECT_THAT(articleRow(1), ElementsAre("1", "Ordner breit blau", "1", "ST", "1.50", "1.65", "2", "5.00", "5.3500"));
  EXPECT_THAT(articleRow(2),
              ElementsAre("2", "Papier A4 weiss 500 Blatt", "1", "PAK", "3.00", "3.30", "1", "6.00", "7.1400"));
  EXPECT_THAT(traceLines(), ::testing::Contains("Ordner breit bl      3.00->      5.00      1.50->      1.50 | 1->2"));
}

TEST_F(ArticleUpdateTest, WithoutSurchargeTheOldSurchargePriceStays) {
  // No surcharge of the supplier and no general one.
  platform::dbf::Table::create(daten("ZU1000"), {{"ZU04", 'C', 1}, {"ZU05", 'N', 7}, {"ZU06", 'N', 6, 2}});
  auto zu = platform::dbf::Table::open(daten("ZU1000"), {});
  zu->createIndex(inst.dat1() + "/INDEX/ZU1001.NTX", "ZU04+STR(ZU05,7)");
  zu->close();
  link(3, "T-1", kRing);
  openArticleTables();
  EXPECT_DOUBLE_EQ(LAEK2(41.006, kRing), 41.01);
  EXPECT_TRUE(LAGERAKT(record("T-1", 41.00, 80.00)));
  EXPECT_TRUE(LAGERAKT(record("T-1", 41.00, 80.00)));  // LA23 still differs from 41.00
  closeArticleTables();
  EXPECT_EQ(articleRow(3)[4], "41.00");
  EXPECT_EQ(articleRow(3)[5], "44.00");
}

TEST_F(ArticleUpdateTest, SupplierSurchargeBeforeTheGeneralOne) {
  addRows("ZU1000", {{{"ZU04", chr("1")}, {"ZU05", num(kAlka)}, {"ZU06", num(5)}}});
  openArticleTables();
  EXPECT_DOUBLE_EQ(LAEK2(10, kAlka), 10.50);
  EXPECT_DOUBLE_EQ(LAEK2(10, kRing), 11.00);
  EXPECT_DOUBLE_EQ(LAEK2(2.675, 0), 2.95);  // 2.68 + 0.2675 = 2.9475
}

TEST_F(ArticleUpdateTest, BarCodesAndTierPrices) {
  link(1, "R-1", kRing);
  link(2, "R-2", kRing, 1, 2);  // no tier prices for this link
  addRows("BC1000", {{{"BC00", chr("HAND")}, {"BC04", num(1)}, {"BC05", chr("4001234000011")}}});
  openArticleTables();
  PriceRecord one = record("R-1", 1.50, 3.00);
  one.barcode = "4001234000011";
  one.hasTiers = true;
  one.tier1Price = 2.80;
  one.tier1Limit = 10;
  one.tier2Price = 2.60;
  one.tier2Limit = 50;
  EXPECT_FALSE(LAGERAKT(one));  // prices unchanged; the bar code is there; tiers are written anyway
  one.barcode = "4001234000028";
  one.tier1Price = 2.70;
  EXPECT_FALSE(LAGERAKT(one));
  PriceRecord two = record("R-2", 3.00, 6.00);
  two.hasTiers = true;
  two.tier1Price = 5;
  two.tier1Limit = 10;
  two.barcode = "4001234000035";
  EXPECT_FALSE(LAGERAKT(two));
  closeArticleTables();
  EXPECT_THAT(dump("BC1000"), ElementsAre("HAND||1|4001234000011|", "AUTOIMPORT|20260310|1|4001234000028|1",
                                          "AUTOIMPORT|20260310|2|4001234000035|1"));
  // One tier record for article 1 (found again on the second run), none for article 2.
  EXPECT_THAT(dump("SP1000"), ElementsAre("AUTOIMPORT 70001|20260310||1|10.00|2.70|50.00|2.60|0.00|0.00"));
}

TEST_F(ArticleUpdateTest, RecordsHeldElsewhereAreLeftForTheNextRun) {
  link(1, "R-1", kRing);
  auto other = platform::dbf::Table::open(daten("LA1000"), {});
  other->gotoRecord(1);
  ASSERT_TRUE(other->rlock());
  openArticleTables();
  EXPECT_TRUE(LAGERAKT(record("R-1", 1.80, 3.50)));
  EXPECT_EQ(articleRow(1)[7], "3.00");
  other->unlock();
  EXPECT_TRUE(LAGERAKT(record("R-1", 1.80, 3.50)));
  closeArticleTables();
  EXPECT_EQ(articleRow(1)[7], "3.50");
  EXPECT_EQ(articleRow(1)[4], "1.80");
}

}  // namespace
}  // namespace tool::prices::testing
