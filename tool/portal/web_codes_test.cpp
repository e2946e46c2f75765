// SQL2WIN, SQLCODE and KSRECHTE on the helper tables sql1000 (with its tag) and sql2000, read back
// with python3-dbf.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dbf/dbf.h"
#include "tests/support/missing_peer.h"
#include "tool/portal/portal.h"
#include "tool/portal/portal_test_support.h"

namespace tool::portal {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testing;

Row code(double customer, const std::string& text, int rm = 1, int zs = 1, int vm = 1) {
  return {{"IDNR", number(customer)},
          {"CODE", Value::character(text)},
          {"RM", number(rm)},
          {"ZS", number(zs)},
          {"VM", number(vm)}};
}

class WebCodesTest : public PortalTest {
 protected:
  void SetUp() override {
    KORVAN_NEED_PEER(tests::support::missingPython("dbf"));
    helperTables({code(10, "abcdef"), code(11, "abc"), code(12, "1234567"), code(13, " 123456 ")});
  }
  std::vector<std::string> codes() const { return dump(dat2() + "/dbf/sql1000.dbf", "IDNR,CODE,RM,ZS,VM"); }
  std::vector<std::string> history() const { return dump(dat2() + "/dbf/sql2000.dbf", "IDNR,CODE,DATE"); }
  // Another program holding a customer's record.
  std::unique_ptr<platform::dbf::Table> holdRecord(uint32_t recno) const {
    auto other = platform::dbf::Table::open(dat2() + "/dbf/sql1000.dbf");
    other->gotoRecord(recno);
    EXPECT_TRUE(other->rlock());
    return other;
  }
};

TEST_F(WebCodesTest, PortalCodesAreMirroredAndEachChangeNoted) {
  EXPECT_FALSE(SQL2WIN(10, "ABC       "));  // the stored code begins with it: no change
  EXPECT_FALSE(SQL2WIN(11, ""));            // an empty portal code is never a change
  EXPECT_FALSE(SQL2WIN(20, "neu"));         // a new customer: rights 1, 1, 1
  EXPECT_FALSE(SQL2WIN(12, "Anders99 "));
  EXPECT_THAT(codes(),
              ElementsAre("10|abcdef|1|1|1", "11|abc|1|1|1", "12|Anders99|1|1|1", "13|123456|1|1|1", "20|neu|1|1|1"));
  EXPECT_THAT(history(), ElementsAre("12|Anders99|2026-05-06"));

  // A record another program holds keeps its code; the change is noted all the same.
  {
    auto other = holdRecord(1);
    SQL2WIN(10, "abcdefg");
  }
  EXPECT_EQ(codes()[0], "10|abcdef|1|1|1");
  EXPECT_THAT(history(), ElementsAre("12|Anders99|2026-05-06", "10|abcdefg|2026-05-06"));
  SQL2WIN(10, "abcdefg");
  EXPECT_EQ(codes()[0], "10|abcdefg|1|1|1");
}

TEST_F(WebCodesTest, OwnCodesAreThoseLongerThanSixCharacters) {
  EXPECT_FALSE(SQLCODE(10));
  EXPECT_TRUE(SQLCODE(12));
  EXPECT_FALSE(SQLCODE(13)) << "blanks do not count";
  EXPECT_FALSE(SQLCODE(99));
}

TEST_F(WebCodesTest, RightsByClassStoredWhereTheRecordCanBeLocked) {
  Rights rights;
  EXPECT_FALSE(KSRECHTE(10, "S1", rights));
  EXPECT_EQ((std::vector<int>{rights.rm, rights.zs, rights.vm}), (std::vector<int>{2, 1, 2}));
  KSRECHTE(11, "s", rights);  // the class letter as stored
  EXPECT_EQ((std::vector<int>{rights.rm, rights.zs, rights.vm}), (std::vector<int>{1, 1, 1}));
  KSRECHTE(99, "S", rights);  // not in the table: answered, not stored
  EXPECT_EQ(rights.rm, 2);
  {
    auto other = holdRecord(3);
    KSRECHTE(12, "S", rights);
    EXPECT_EQ(rights.rm, 2);
  }
  EXPECT_THAT(codes(), ElementsAre("10|abcdef|2|1|2", "11|abc|1|1|1", "12|1234567|1|1|1", "13|123456|1|1|1"));
}

TEST_F(WebCodesTest, WithoutTheHelperTableNothingIsKept) {
  workAreas().closeAll();
  std::filesystem::remove(dat2() + "/dbf/sql1000.dbf");
  std::filesystem::remove(dat2() + "/dbf/sql1000.cdx");
  SQL2WIN(10, "abcdefg");
  EXPECT_FALSE(SQLCODE(12));
  Rights rights;
  KSRECHTE(10, "S", rights);
  EXPECT_EQ(rights.rm, 2);
  EXPECT_FALSE(std::filesystem::exists(dat2() + "/dbf/sql1000.dbf"));
  EXPECT_THAT(history(), IsEmpty());
}

// Values as the statements carry them: texts trimmed and in the Windows code page, numbers with their
// decimals, the empty date as the zero date.
TEST(Dbf2Sql, ValuesOfEveryKind) {
  platform::mysql::Sql sql("VALUES (");
  DBF2SQL(sql, Value::character("  M\x81ller's \\ Shop  ")).sql(", ");
  DBF2SQL(sql, Value::numeric(12.5, 10, 2)).sql(", ");
  DBF2SQL(sql, Value::numeric(-7, 7, 0)).sql(", ");
  DBF2SQL(sql, Value::boolean(true)).sql(", ");
  DBF2SQL(sql, Value::boolean(false)).sql(", ");
  DBF2SQL(sql, day(2026, 5, 6)).sql(", ");
  DBF2SQL(sql, Value::date(0)).sql(")");
  EXPECT_EQ(sql.statement(), "VALUES ('M\xFCller\\'s \\\\ Shop', 12.50, -7, 1, 0, '2026-05-06', '0000-00-00')");
  EXPECT_EQ(sql.refusal(), "");
}

}  // namespace
}  // namespace tool::portal
