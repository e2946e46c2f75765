#include "tool/office_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/date.h"
#include "platform/dbf/table.h"
#include "tool/office_tables_test_support.h"
#include "tool/tables.h"

namespace tool {
namespace {

using platform::dbf::Value;
using testing::chr;
using ::testing::Contains;
using ::testing::HasSubstr;
using testing::num;

// KS1000 with two index files, written as the office application keeps them.
class OfficeTableTest : public testing::OfficeTables {
 protected:
  void SetUp() override {
    OfficeTables::SetUp();
    makeTable("KS1000", {{"KS00", 'C', 6}, {"KS01", 'N', 4}, {"KS02", 'C', 8}, {"KS03", 'D', 8}, {"KS04", 'L', 1}},
              {{"KS1001", "KS00"}, {"KS1002", "STR(KS01, 4)"}},
              {{{"KS00", chr("ABC")}, {"KS01", num(3)}},
               {{"KS00", chr("AB")}, {"KS01", num(2)}},
               {{"KS00", chr("B")}, {"KS01", num(1)}}});
    job("013");
  }
};

// The caller's table keeps its index files, order and record: attaching the inner list again would
// leave the caller without the index files it keeps up to date, and moving it would lose its place.
TEST_F(OfficeTableTest, ACallersTableKeepsItsIndexFilesOrderRecordAndArea) {
  OfficeTable caller("KS1000", {"KS1001", "KS1002"}, 2);
  ASSERT_TRUE(caller.ok());
  EXPECT_EQ(caller->recno(), 3u);  // a table opened here stands on its first record (KS01 = 1)
  caller->gotoRecord(2);
  {
    OfficeTable other("KS1000", {"KS1001"}, 1);
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(other.area(), caller.area());
    EXPECT_EQ(other->orderCount(), 2u);
    EXPECT_EQ(other->order(), 1);
    EXPECT_EQ(other->recno(), 2u);
  }
  EXPECT_EQ(workAreas().selected(), caller.area());
  EXPECT_EQ(caller->orderCount(), 2u);
  EXPECT_EQ(caller->order(), 2);
  EXPECT_EQ(caller->recno(), 2u);
}

TEST_F(OfficeTableTest, AMissingIndexFileLeavesTheTableClosed) {
  {
    OfficeTable table("KS1000", {"KS1001", "KS1009"}, 1, MissingIndex::kTraced);
    EXPECT_FALSE(table.ok());
  }
  EXPECT_EQ(workAreas().areaOf("KS1000"), 0);
  EXPECT_THAT(traces(), Contains(HasSubstr("ERROR FILE KS1009.NTX")));
}

// seekExact stands on the key itself, never on a longer key that begins with it.
TEST_F(OfficeTableTest, SeeksExactly) {
  OfficeTable table("KS1000", {"KS1001"}, 1);
  ASSERT_TRUE(table.ok());
  ASSERT_TRUE(seekExact(*table, Value::character("AB")));
  EXPECT_EQ(fieldNumber(*table, "KS01"), 2);
  EXPECT_FALSE(nextExact(*table, Value::character("AB")));
  EXPECT_FALSE(seekExact(*table, Value::character("A")));
}

// Writes follow the field's type; reads give every type as the jobs use it. A character field's
// number is read as VAL reads it: "1e3" is 1, not a thousand.
TEST_F(OfficeTableTest, WritesAndReadsFieldsOfEveryType) {
  OfficeTable table("KS1000");
  ASSERT_TRUE(table.ok());
  ASSERT_TRUE(lockWaiting(*table));
  put(*table, "KS02", 12.5);  // a number in a character field
  EXPECT_EQ(fieldText(*table, "KS02"), "12.50   ");
  put(*table, "KS02", 1234.0);
  EXPECT_EQ(fieldTrimmed(*table, "KS02"), "1234");
  put(*table, "KS02", "a text longer than eight");  // cut to the width
  EXPECT_EQ(fieldText(*table, "KS02"), "a text l");
  put(*table, "KS02", "1e3");
  EXPECT_EQ(fieldNumber(*table, "KS02"), 1);
  put(*table, "KS01", "  42 pieces");  // a text in a numeric field: its VAL
  EXPECT_EQ(fieldNumber(*table, "KS01"), 42);
  put(*table, "KS01", 123456.0);  // too wide: left as it was, traced
  EXPECT_EQ(fieldNumber(*table, "KS01"), 42);
  put(*table, "KS03", base::Date::fromYmd(2026, 12, 15));
  EXPECT_EQ(fieldDate(*table, "KS03"), base::Date::fromYmd(2026, 12, 15));
  put(*table, "KS02", base::Date::fromYmd(2026, 12, 15));  // a date in a character field
  EXPECT_EQ(fieldTrimmed(*table, "KS02"), "15.12.26");
  put(*table, "KS04", "J");
  EXPECT_EQ(fieldText(*table, "KS04"), "T");
  put(*table, "KS99", "none");  // a field the table lacks is left out
  EXPECT_EQ(fieldText(*table, "KS99"), "");
  EXPECT_EQ(fieldNumber(*table, "KS99"), 0);
  table->commit();
  table->unlock();
  EXPECT_THAT(traces(), Contains(HasSubstr("ERROR FELD KS01 123456 zu breit")));
}

TEST_F(OfficeTableTest, AppendsARecordInOneWriteKeptInItsIndexes) {
  {
    OfficeTable table("KS1000", {"KS1001", "KS1002"}, 1);
    ASSERT_TRUE(table.ok());
    ASSERT_TRUE(table.appendRecord({{"KS00", chr("AA")}, {"KS01", num(7)}}));
    ASSERT_TRUE(seekExact(*table, Value::character("AA")));
    EXPECT_EQ(fieldNumber(*table, "KS01"), 7);
  }
  EXPECT_THAT(dump("KS1000"), Contains(HasSubstr("AA")));
}

TEST(NumberForms, WriteAsStrDoes) {
  EXPECT_EQ(rightAligned(42, 7), "     42");
  EXPECT_EQ(rightAligned(2.5, 3), "  3");
  EXPECT_EQ(rightAligned(12345678, 7), "12345678");
  EXPECT_EQ(plainNumber(-5), "-5");
  EXPECT_EQ(plainNumber(1.005), "1.01");
  EXPECT_EQ(plainNumber(0.5), "0.50");
}

}  // namespace
}  // namespace tool
