// AS2LK on office tables written with the table engine, the history read back with python3-dbf.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool/contracts/contracts.h"
#include "tool/contracts/contracts_test_support.h"

namespace tool::contracts {
namespace {

using ::testing::ElementsAre;
using namespace testing;

Row document(double id, double customer, const char* kind, Value date) {
  return {{"AS04", number(id)}, {"AS06", number(customer)}, {"AS10", text(kind)}, {"AS13", date}};
}

Row position(const char* key, double article, double quantity, double price) {
  return {{"AP04", text(key)},
          {"AP07", number(article)},
          {"AP08", text("Toner " + std::to_string(static_cast<int>(article)))},
          {"AP13", number(quantity, 2)},
          {"AP16", number(price, 2)}};
}

TEST_F(ContractsTest, InvoicesAndCreditNotesAddUpPerCustomerAndArticleOnce) {
  table("la1000", {{{"LA04", number(500)}}, {{"LA04", number(600)}}});
  table("as1000", {document(11, 7, "R", day(2026, 1, 10)), document(12, 7, "A", day(2026, 1, 11)),
                   document(13, 7, "g", day(2026, 2, 1)), document(14, 8, "r", day(2026, 2, 2))});
  table("ap1000", {position("0000011-001", 500, 2, 10), position("0000011-002", 500, 3, 11),
                   position("0000011-003", 999, 1, 1),   // not an article
                   position("0000012-001", 500, 50, 9),  // an offer
                   position("0000013-001", 500, -1, 12), position("0000014-001", 600, 4, 5),
                   position("0000114-001", 600, 40, 5)});  // another document's number
  table("lk1000", {{{"LK00", number(600)}, {"LK01", number(8)}, {"LK02", number(14)}, {"LK04", number(4, 2)}}});
  AS2LK(0);
  // Both positions of an article in one document count; the row of document 14 was counted before.
  const std::vector<std::string> expected = {"600|8|14||4.0|||", "500|7|13|12.0|4.0|2026-02-01|Toner 500|1"};
  EXPECT_EQ(rows("lk1000", "LK00,LK01,LK02,LK03,LK04,LK05,LK06,LK07"), expected);
  EXPECT_THAT(traces(), ElementsAre("LKAKT START", "LKAKT STOP"));
  AS2LK(0);
  EXPECT_EQ(rows("lk1000", "LK00,LK01,LK02,LK03,LK04,LK05,LK06,LK07"), expected);
}

}  // namespace
}  // namespace tool::contracts
