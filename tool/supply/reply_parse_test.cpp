// The reply formats and the order numbers, without tables or servers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/files.h"
#include "tests/support/test_folder.h"
#include "tool/run_settings.h"
#include "tool/supply/supply.h"

namespace tool::supply {
namespace {

// One input for parseReply, together with its expected entries as rendered by show.
struct Case {
  const char* what;
  const char* code;
  int mode;
  const char* fileName;
  std::string text;
  // article|price|quantity|supplier reference|order reference|yyyymmdd of each entry
  std::vector<std::string> entries;
};

// Prints price and quantity with two decimals and a missing date as empty, in the same form as the
// Case strings.
std::string show(const ReplyEntry& e) {
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%.2f|%.2f", e.price, e.quantity);
  return e.article + "|" + numbers + "|" + e.supplierReference + "|" + e.orderReference + "|" +
         (e.date.empty() ? std::string() : base::dtos(e.date));
}

std::string manyLines(int count, const std::string& line) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

TEST(ReplyFormats, EntriesOfEachFormat) {
  tests::support::TestFolder data;
  // CPATH points into the test folder, so the ALKA trace is written to its korvan.deb, which is
  // read at the end.
  mutableRunSettings().CPATH = data.path();
  // In the Spicers case LS=7 comes before any LP= and is dropped, and ART-2 has no LS=, so its
  // quantity is 0. In the BUERORING case the first QUANTITY comes before any article and "<broken"
  // has no '>'. K2 still takes K1's date, and the trailing ORDER_ID reaches both.
  const Case cases[] = {
      {"ALKA delivery: field 3 quantity, field 5 article, field 6 price; SALES_ORDER only while none",
       "A",
       1,
       "ACK.1",
       "SALES_ORDER=S1\r\nSALES_ORDER=S2\r\nORDER_REF=100-0001234\r\nDATE=2026-05-03\r\n!BODY\r\n1|2|3|X1|X2|4.50\r\n"
       "a|b|c\r\n!END\r\n9|9|9|9|9|9\r\nDELVRY=D1\r\n!BODY\r\n1|2|4|Y|Y|1\r\n!END\r\n",
       {"X2|4.50|3.00|S1|100-0001234|20260503", "Y|1.00|4.00|D1|100-0001234|20260503"}},
      {"ALKA confirmation mode reads nothing", "A", 0, "ACK.1", "ORDER_REF=1\n!BODY\n1|2|3|4|5|6\n!END\n", {}},
      {"Spicers confirmation: reference from the name, LS/LV before the first LP ignored",
       "S",
       0,
       "ACK-0815-123456789.txt",
       "OR=123/0004567\nLS=7\nLP=ART-1\nLS=2\nLV=12345\nLP=ART-2\nLV=5\n",
       {"ART-1|123.45|2.00|123456|123/0004567|", "ART-2|0.05|0.00|123456|123/0004567|"}},
      {"Spicers invoice: fields by ';', decimal comma, short lines ignored",
       "S",
       1,
       "0815.INV",
       "x;100-0000042;;;A-9;1,5;3,50;;;;;05.05.2026;;R9\r\na;b;c\r\n",
       {"A-9|3.50|1.50|R9|100-0000042|20260505"}},
      {"BUERORING: value between the first '>' and the last '<', dates only on deliveries",
       "B",
       1,
       "desadv.xml",
       "<QUANTITY>9</QUANTITY>\n<SUPPLIER_ORDER_ID>BR1</SUPPLIER_ORDER_ID>\n<SUPPLIER_AID>K1</SUPPLIER_AID>\n"
       "<QUANTITY>2</QUANTITY>\n<DELIVERY_END_DATE>2026-05-06</DELIVERY_END_DATE>\n<broken\n"
       "<SUPPLIER_AID>K2</SUPPLIER_AID>\n<PRICE_AMOUNT>1.5</PRICE_AMOUNT>\n<ORDER_ID>100-0000001</ORDER_ID>\n",
       {"K1|0.00|2.00|BR1|100-0000001|20260506", "K2|1.50|0.00|BR1|100-0000001|20260506"}},
      {"BUERORING confirmation: no dates",
       "B",
       0,
       "ordrsp.xml",
       "<SUPPLIER_AID>K1</SUPPLIER_AID>\n<DELIVERY_END_DATE>2026-05-06</DELIVERY_END_DATE>\n",
       {"K1|0.00|0.00|||"}},
      {"only the first 1000 lines", "S", 1, "x.INV", manyLines(1500, "x;1-1;;;A;1;1;;;;;01.01.2026;;R\n"), {}},
      {"another supplier reads nothing", "R", 1, "LIEFERG2.DAT", "x;1-1;;;A;1;1;;;;;01.01.2026;;R\n", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const ReplyEntry& e : parseReply(c.text, c.code, c.mode, c.fileName)) got.push_back(show(e));
    // With 1500 identical invoice lines only the count is checked; 1000 remain after the cut.
    if (std::string(c.what) == "only the first 1000 lines") {
      EXPECT_EQ(got.size(), 1000u) << c.what;
      continue;
    }
    EXPECT_EQ(got, c.entries) << c.what;
  }
  // Two article numbers that differ are traced.
  const std::vector<std::string> trace =
      tests::support::logTexts(tests::support::readFile(data.path() + "/korvan.deb"));
  // Only the first ALKA body line has differing articles (X1 against X2), so exactly one trace
  // line is expected.
  EXPECT_THAT(trace, ::testing::ElementsAre("999 ALKA DIFF 100-0001234 L X1 A X2"));
  // Restores default run settings so later tests do not see the test folder as CPATH.
  mutableRunSettings() = RunSettings();
}

TEST(ReplyFormats, OrderNumbersKeysAndPrices) {
  // -1234 pads to "00-1234". Keys starting with "b" or "B" give negative numbers, and text after
  // the seven digits is ignored.
  EXPECT_EQ(orderText(1234), "0001234");
  EXPECT_EQ(orderText(-1234), "00-1234");
  EXPECT_EQ(orderNumberOfKey("A0001234"), 1234);
  EXPECT_EQ(orderNumberOfKey("b0001234"), -1234);
  EXPECT_EQ(orderNumberOfKey("B0001234.FTP"), -1234);
  EXPECT_DOUBLE_EQ(SPICPREIS("12345"), 123.45);
  EXPECT_DOUBLE_EQ(SPICPREIS("5"), 0.05);
  EXPECT_DOUBLE_EQ(SPICPREIS(""), 0);
}

}  // namespace
}  // namespace tool::supply
