// SQLINFO against the private MariaDB server: portal messages into it2000 (read back with python3-dbf,
// memo file included), the notice to a logged-on user.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tool/portal/portal.h"
#include "tool/portal/sync_test_support.h"

namespace tool::portal {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testing;

const char* const kNotice = "\r\nAchtung Internetauftraege bitte einlesen! \r\n";

class Messages : public SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    if (IsSkipped()) return;
    // No key: the server returns the rows in the order they were written.
    portal(
        "CREATE TABLE `0042_export` (id INT, idnr INT, typ VARCHAR(1), datum VARCHAR(10), zeit VARCHAR(8), "
        "bearbeiter VARCHAR(40), memo TEXT) CHARACTER SET utf8mb4");
    std::filesystem::create_directories(daten());
    tool::portal::TESTDBF();
  }
  std::string messageTable() const { return daten() + "/IT2000.DBF"; }

  // A message as it stands in it2000: JSON of ID, IDNR, DATUM, ZEIT, USER, TYP, MEMO, STATUS (text
  // trimmed, the memo's bytes as code page 850 characters).
  std::vector<std::string> stored() const {
    const std::string script =
        "import dbf,sys,json\n"
        "t=dbf.Table(sys.argv[1],codepage='cp850')\nt.open()\n"
        "for r in t:\n"
        "  print(json.dumps([int(r.id), int(r.idnr), r.datum.strip(), r.zeit.strip(), r.user.strip(), r.typ,"
        " r.memo, r.status]))\n";
    const auto r = tests::support::runCommand({"/usr/bin/python3", "-W", "ignore", "-c", script, messageTable()});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return tests::support::splitLines(r.output);
  }
  void storeRead(int id) const {
    workAreas().closeAll();
    platform::dbf::OpenOptions exclusive;
    exclusive.shared = false;
    auto t = platform::dbf::Table::open(messageTable(), exclusive);
    t->appendBlank();
    t->putField("ID", number(id));
    t->putField("IDNR", number(1));
    t->putLogical("STATUS", true);
    t->close();
  }
  std::string notices(const std::string& user) const {
    const std::string path = inst.dat1() + "/INDEX/XX1" + user + ".NTX";
    return std::filesystem::exists(path) ? tests::support::readFile(path) : "none";
  }
  void users(const std::vector<int>& numbers) {
    std::vector<Row> rows;
    for (int n : numbers) rows.push_back({{"US04", number(n)}});
    officeTable("us1000", fieldsOf({{"US03", "C20"}, {"US04", "N3"}}), rows);
  }
  // The office application holding the user's record while the user is logged on.
  std::unique_ptr<platform::dbf::Table> logOn(uint32_t recno) const {
    auto t = platform::dbf::Table::open(daten() + "/us1000.dbf");
    t->gotoRecord(recno);
    EXPECT_TRUE(t->rlock());
    return t;
  }
};

TEST_F(Messages, NewMessagesAreStoredInRisingOrderAndUserZeroIsTold) {
  storeRead(4);
  portal(
      "INSERT INTO `0042_export` VALUES "
      "(3, 77, 'A', 'alt', '', '', 'schon da'),"
      "(5, 123, 'A', '01.05.2026', '10:15:00', 'Frau M\xC3\xBCller', 'Toner bitte\\nGr\xC3\xBC\xC3\x9F"
      "e'),"
      "(7, 124, 'B', '02.05.2026', '11:00', 'web', 'Zeile 1\\r\\nZeile 2\xC2\xA0\\Z'),"
      "(6, 125, 'A', '', '', '', 'kam zu spaet'),"
      "(8, 112233, 'B', '', '', '', 'Test B'),"
      "(9, 10000, 'A', '', '', '', 'Test A'),"
      "(10, 10000, 'B', '03.05.2026', '', 'web', 'echt'),"
      "(11, 0, 'A', '', '', '', 'ohne Kunde'),"
      "(12, 12345678, 'A', '', '', '', 'Kunde zu lang'),"
      "(13, 126, 'A', '04.05.2026\\n', '12:00', 'x\\ty', NULL)");
  SQLINFO();

  EXPECT_THAT(stored(),
              ElementsAre("[4, 1, \"\", \"\", \"\", \" \", \"\", true]",
                          "[5, 123, \"01.05.2026\", \"10:15:00\", \"Frau M\\u00fcller\", \"A\", "
                          "\"Toner bitte\\r\\nGr\\u00fc\\u00dfe\", false]",
                          "[7, 124, \"02.05.2026\", \"11:00\", \"web\", \"B\", \"Zeile 1\\r\\nZeile 2\", false]",
                          "[10, 10000, \"03.05.2026\", \"\", \"web\", \"B\", \"echt\", false]",
                          "[13, 126, \"04.05.2026\", \"12:00\", \"xy\", \"A\", \"\", false]"));
  EXPECT_THAT(results(), ElementsAre("Internetmeldung 5", "Internetmeldung 7", "Internetmeldung 10",
                                     "Error Internetmeldung 11", "Error Internetmeldung 12", "Internetmeldung 13"));
  EXPECT_THAT(traces(), ElementsAre("Abfrage Internetmeldung "));
  EXPECT_EQ(notices("000"), kNotice);

  // Nothing new: nothing stored; the notice file that is there stays as it is; once it is gone, the
  // next run makes it again while the newest message is not read in.
  clearLogs();
  tests::support::writeFile(inst.dat1() + "/INDEX/XX1000.NTX", "gelesen");
  SQLINFO();
  EXPECT_EQ(stored().size(), 5u);
  EXPECT_THAT(results(), IsEmpty());
  EXPECT_EQ(notices("000"), "gelesen");
  std::filesystem::remove(inst.dat1() + "/INDEX/XX1000.NTX");
  SQLINFO();
  EXPECT_EQ(notices("000"), kNotice);

  // Once the newest is read in, nobody is told.
  std::filesystem::remove(inst.dat1() + "/INDEX/XX1000.NTX");
  storeRead(14);
  SQLINFO();
  EXPECT_EQ(notices("000"), "none");
}

TEST_F(Messages, TheFirstLoggedOnUserOfTheListIsTold) {
  connectTo(peer_.hostSetting(), "0042", "INFO=9, 5,x,0,1234,7,8\r\n");
  users({5, 7, 8});
  portal("INSERT INTO `0042_export` VALUES (1, 123, 'A', '', '', '', 'neu')");
  {
    auto seven = logOn(2);
    auto eight = logOn(3);
    SQLINFO();
    // A user's file that is there is left as it is.
    SQLINFO();
  }
  EXPECT_EQ(notices("007"), kNotice);
  EXPECT_EQ(notices("000"), "none");
  EXPECT_EQ(notices("008"), "none");
  EXPECT_THAT(traces(), ElementsAre("Abfrage Internetmeldung ", "Message User 9 Error", "Message User 5 Offline",
                                    "Message User 7 Online", "Abfrage Internetmeldung ", "Message User 9 Error",
                                    "Message User 5 Offline", "Message User 7 Online"));
}

TEST_F(Messages, WithoutConnectionOrMessageTableNothingHappens) {
  storeRead(4);
  // The newest message is read in, but 5 not yet: no connection, nothing changes and nobody is told.
  {
    auto t = platform::dbf::Table::open(messageTable());
    t->appendBlank();
    t->putField("ID", number(5));
    t->close();
  }
  connectTo("127.0.0.1:1");
  SQLINFO();
  EXPECT_THAT(traces(), ElementsAre("Fehler Abfrage MySql Server"));
  EXPECT_EQ(notices("000"), "none");

  clearLogs();
  workAreas().closeAll();
  std::filesystem::remove(messageTable());
  std::filesystem::remove(daten() + "/IT2000.DBT");
  connectTo(peer_.hostSetting());
  SQLINFO();
  EXPECT_FALSE(std::filesystem::exists(inst.traceLog()));
  EXPECT_EQ(notices("000"), "none");
}

}  // namespace
}  // namespace tool::portal
