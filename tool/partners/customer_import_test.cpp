// KUNDENEW: wks1000 (Windows text, CDX tag "idnr") into KS1000 with its eight index files, read back
// with python3-dbf and through each index.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool/partners/partners.h"
#include "tool/partners/partners_test_support.h"

namespace tool::partners {
namespace {

using ::testing::ElementsAre;
using namespace testing;

class CustomerImportTest : public PartnersTest {
 protected:
  // The fixture builds KS1000 holding customer 1000001 plus eight index files. It also builds
  // wks1000 holding 1000001 and 1000007, with 1000007's text in Windows code page bytes.
  CustomerImportTest() {
    std::vector<Index> indexes;
    const char* keys[] = {"UPPER(KS07)", "KS11", "UPPER(KS12)", "KS00", "KS04", "UPPER(KS09)", "KS17", "DTOS(KS01)"};
    // Index i is named ks100<i+1> on keys[i]. For example, i=4 gives ks1005 on KS04, the customer
    // number, which the first test seeks through order 5.
    for (int i = 0; i < 8; ++i) indexes.push_back({"ks100" + std::to_string(i + 1), keys[i]});
    officeTable("ks1000",
                fieldsOf({{"KS00", "C20"},
                          {"KS01", "D8"},
                          {"KS04", "N7"},
                          {"KS07", "C30"},
                          {"KS08", "C30"},
                          {"KS09", "C30"},
                          {"KS10", "C3"},
                          {"KS11", "C5"},
                          {"KS12", "C30"},
                          {"KS17", "C20"},
                          {"KS18", "C40"},
                          {"KS19", "C20"},
                          {"KS30", "C1"},
                          {"KS31", "N3"},
                          {"KS32", "N3"},
                          {"KS33", "N3"}}),
                {{{"KS04", number(1000001)}, {"KS07", text("Alt")}}}, indexes);
    const std::string wks = dat2() + "/dbf/wks1000.dbf";
    // Customer 1000001 exists on both sides, so the KS1000 duplicate check can be tested apart
    // from a missing source record.
    portal::testing::writeTable(wks,
                                fieldsOf({{"IDNR", "N7"},
                                          {"NAME1", "C30"},
                                          {"NAME2", "C30"},
                                          {"ANSCHRIFT", "C30"},
                                          {"LAND", "C3"},
                                          {"PLZ", "C5"},
                                          {"ORT", "C30"},
                                          {"TEL", "C20"},
                                          {"EMAIL", "C40"},
                                          {"FAX", "C20"}}),
                                {{{"IDNR", number(1000001)}, {"NAME1", text("Schon da")}},
                                 {{"IDNR", number(1000007)},
                                  {"NAME1", text("M\xFCller & S\xF6hne")},
                                  {"NAME2", text("Technik")},
                                  {"ANSCHRIFT", text("Stra\xDF"
                                                     "e 1")},
                                  {"LAND", text("D")},
                                  {"PLZ", text("01234")},
                                  {"ORT", text("K\xF6ln")},
                                  {"TEL", text("0221 1")},
                                  {"EMAIL", text("b\xFCro@example.org")},
                                  {"FAX", text("0221 2")}}});
    // The tag is created after the table is written, using an exclusive open. KUNDENEW looks up
    // wks1000 by the number through tag "idnr".
    platform::dbf::OpenOptions exclusive;
    exclusive.shared = false;
    platform::dbf::Table::open(wks, exclusive)->createTag("idnr", "IDNR");
  }

  // Returns one line per record with the listed fields joined by "|", in this field order.
  std::vector<std::string> customers() const {
    return dump(daten() + "/ks1000.dbf",
                "KS00,KS01,KS04,KS07,KS08,KS09,KS10,KS11,KS12,KS17,KS18,KS19,KS30,KS31,KS32,KS33");
  }
};

TEST_F(CustomerImportTest, ANewCustomerEntersTheTableAndEveryIndex) {
  EXPECT_TRUE(KUNDENEW("1000007"));
  // The expected row shows the fixed values and the converted text. In the dump, the stored text
  // appears as UTF-8, so each accented letter shows as two bytes.
  EXPECT_THAT(customers(), ElementsAre("||1000001|Alt||||||||||||",
                                       "IMPORT|2026-05-06|1000007|M\xC3\xBCller & S\xC3\xB6hne|Technik|"
                                       "Stra\xC3\x9F"
                                       "e 1|D|01234|K\xC3\xB6ln|0221 1|b\xC3\xBCro@example.org|"
                                       "0221 2|J|15|30|45"));
  // A successful import traces only its start and end lines.
  EXPECT_THAT(traces(), ElementsAre("KUNDEN NEW 1000007", "KUNDEN NEW ENDE"));
  // Each of the eight orders holds both records.
  workAreas().closeAll();
  auto table = platform::dbf::Table::open(daten() + "/ks1000.dbf");
  std::vector<std::string> files;
  for (int i = 1; i <= 8; ++i) files.push_back(index() + "/ks100" + std::to_string(i) + ".ntx");
  table->setIndexes(files);
  for (int order = 1; order <= 8; ++order) {
    table->setOrder(order);
    int count = 0;
    // Walking each order must reach both the old and the new record. A count of 2 in every order
    // shows each index received the new key.
    for (table->goTop(); !table->eof(); table->skip()) ++count;
    EXPECT_EQ(count, 2) << "order " << order;
  }
  // Order 5 is ks1005 on KS04, so the new number must be found through it.
  table->setOrder(5);
  EXPECT_TRUE(table->seek(platform::dbf::Value::numeric(1000007)));
}

TEST_F(CustomerImportTest, NothingIsWrittenForAKnownOrUnknownCustomer) {
  const struct {
    const char* customer;
    const char* trace;
  } cases[] = {{"1000001", "KUNDEN KS ERROR"}, {"1000009", "KUNDEN WKS ERROR"}, {"x", "KUNDEN WKS ERROR"}};
  for (const auto& c : cases) {
    // Logs are cleared each round, so each trace list covers exactly one call.
    clearLogs();
    EXPECT_FALSE(KUNDENEW(c.customer));
    EXPECT_THAT(traces(), ElementsAre(std::string("KUNDEN NEW ") + c.customer, c.trace, "KUNDEN NEW ENDE"));
  }
  clearLogs();
  // Without wks1000, the open check fails before any lookup.
  std::filesystem::remove(dat2() + "/dbf/wks1000.dbf");
  EXPECT_FALSE(KUNDENEW("1000007"));
  EXPECT_THAT(traces(), ElementsAre("KUNDEN NEW 1000007", "KUNDEN NEW ERROR OPEN", "KUNDEN NEW ENDE"));
  // After the four failing calls, only the fixture's record remains.
  EXPECT_EQ(customers().size(), 1u);
}

}  // namespace
}  // namespace tool::partners
