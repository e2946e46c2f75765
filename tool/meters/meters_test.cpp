// Job "014" and request "07" on office tables written with the table engine: the sheets filled by
// LibreOffice and read back with xlrd, the mails taken by a real SMTP server and read with Python's
// email package, ZM1000 read with python3-dbf.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "tool/meters/meters.h"
#include "tool/meters/meters_test_support.h"

namespace tool::meters {
namespace {

using testing::attachmentOf;
using ::testing::Contains;
using testing::contract;
using testing::customer;
using testing::day;
using testing::device;
using ::testing::ElementsAre;
using testing::envelopeRecipients;
using ::testing::IsEmpty;
using testing::number;
using testing::sheetRows;
using testing::text;
using tests::support::first;
using tests::support::parseMail;

// Passed where the other contracts give a billed-until day.
const platform::dbf::Value kNoDate = platform::dbf::Value::date(0);

// Counts exact copies of a line, so a test can demand that a trace line appears just once.
int countOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

class XlsSend : public testing::MetersTest {
 protected:
  // Customer 100 has three due devices (one found through the location customer although the contract
  // customer 300 has an entry too, one of a pool priced in VZ1000) and one that is not due; customer
  // 200 had this month's mail; 400's contract has no prices; 500 is due; 600 has not opted in.
  void officeData() {
    // Customer 500 is marked with a lower-case x yet is mailed by the job, while request 07 below
    // only counts a capital X; customer 200 already holds period 2606.
    customers({customer(100, "X", "Frau Dr. M\x81ller", "anna@kunde.example", "2605", 2),
               customer(200, "X", "Herr Meier", "meier@b.example", "2606", 2),
               customer(300, "x", "Buchhaltung", "buch@other.example", "", 0),
               customer(400, "X", "Einkauf", "einkauf@c.example", "", 0),
               customer(500, "x", "", "fail@d.example", "2604", 2), customer(600, " ", "", "nein@e.example", "", 0)});
    // Contract 503 is marked "J" and billed to June 30, so in June its limit, the end of June, is
    // not after the billed date: device 8 is the one not due. Device 7 (contract 502) gets a
    // second meter, Format, while device 50 (contract 506) gets only Kopien.
    contracts({contract(501, "EINZEL", 3, 1, 0.01, 0.05, day(2026, 3, 31)),
               contract(502, "EINZEL", 1, 2, 0.02, 0.1, day(2026, 5, 31), "J"),
               contract(503, "EINZEL", 1, 2, 0.02, 0, day(2026, 6, 30), "J"),
               contract(504, "POOL M 00001-001", 0, 0, 0, 0, kNoDate),
               contract(600, "POOL M 00001-000", 6, 5, 0, 0, kNoDate), contract(505, "EINZEL", 1, 0, 0, 0, kNoDate),
               contract(506, "EINZEL", 1, 0, 0.02, 0, kNoDate)});
    meterPrices({{{"VZ04", number(9000600)}, {"VZ06", number(2)}, {"VZ15", number(0.5, 4)}}});
    // MP2000 brings its own meter names; C 300 has rule names, which replace its meter name; AB
    // 100 has no entry, so its rows use the fallback names.
    meterDefinitions({{{"BZ04", text("MP2000")}, {"BZ11", text("S/W")}, {"BZ12", text("Farbe gross")}},
                      {{"BZ04", text("C 300")},
                       {"BZ11", text("Kopien SW")},
                       {"BZ21", text("Pool SW")},
                       {"BZ22", text("Pool Farbe")}}});
    // Device 11 has location customer 100 and contract customer 300, so its row is on 100's sheet
    // with the full location text.
    devices({device(11, 100, 300, "MP*2000", "SN11", 501, "Lager", "12345 Stadt", "2. Stock"),
             device(7, 100, 100, "AB 100", "X7", 502, "", "", "Empfang"), device(8, 100, 100, "AB 100", "X8", 503),
             device(9, 100, 100, "C 300", "P9", 504, "", "", "Flur"), device(20, 200, 200, "AB 100", "Y20", 502),
             device(21, 200, 200, "AB 100", "Y21", 506), device(40, 400, 400, "AB 100", "Z40", 505),
             device(50, 500, 500, "AB 100", "Z50", 506), device(60, 600, 600, "AB 100", "Z60", 502)});
  }
};

TEST_F(XlsSend, OneSheetPerCustomerWithEveryDueMeterSortedAndTheStateNoted) {
  startServer({"fail@d.example"});
  setIni(mailSettings("COPY=kopie@haendler.example\r\n"));
  officeData();
  EXPECT_TRUE(XLSSEND());

  const auto received = mails();
  ASSERT_EQ(received.size(), 1u);
  const auto mail = parseMail(received[0]);
  EXPECT_EQ(first(mail, "defects"), "0");
  EXPECT_EQ(first(mail, "header:From"), "zaehler@haendler.example");
  EXPECT_EQ(first(mail, "header:To"), "anna@kunde.example");
  // The subject writes the address with (at) in place of @; request 07's subject keeps the @.
  EXPECT_EQ(first(mail, "header:Subject"), "Zaehlerstandsmeldung an anna(at)kunde.example");
  EXPECT_EQ(first(mail, "text"),
            "Sehr geehrte Frau Dr. Müller,\\r\\n \\r\\nanbei erhalten Sie als Anlage Ihre Zählerstandsmeldung.\\r\\n"
            "Bitte senden Sie Ihre ausgefüllte XLS-Tabelle als Anlage  \\r\\nbis zum Monatsende per Mail zurück."
            "\\r\\n \\r\\nMit freundlichen Grüßen\\r\\n \\r\\n");
  // The COPY address is an envelope recipient only, not in the To header.
  EXPECT_THAT(envelopeRecipients(received[0]), ElementsAre("anna@kunde.example", "kopie@haendler.example"));
  EXPECT_THAT(tests::support::all(mail, "part"),
              Contains(::testing::StartsWith("application/octet-stream|K0000100.XLS|")));
  // Rows follow sortKey, model text before device number, so devices 7 (AB 100), 9 (C 300) and 11
  // (MP2000) in that order, one row per meter.
  EXPECT_THAT(sheetRows(attachmentOf(received[0])),
              ElementsAre("Geraet|Bezeichnung|Standort|Zaehler|Datum|Stand",
                          "7|AB 100 #X7|Empfang|Z1 Kopien|2026-06-30|0", "7|AB 100 #X7|Empfang|Z2 Format|2026-06-30|0",
                          "9|C 300 #P9|Flur|Z1 Pool SW|2026-06-30|0", "9|C 300 #P9|Flur|Z2 Pool Farbe|2026-06-30|0",
                          "11|MP2000 #SN11|Lager, 12345 Stadt, 2. Stock|Z1 S/W|2026-06-30|0",
                          "11|MP2000 #SN11|Lager, 12345 Stadt, 2. Stock|Z2 Farbe gross|2026-06-30|0"));
  EXPECT_THAT(sheetRows(sheet("0000500")),
              ElementsAre("Geraet|Bezeichnung|Standort|Zaehler|Datum|Stand", "50|AB 100 #Z50||Z1 Kopien|2026-06-30|0"));
  // Customer 200 had this month's mail and 400's contract has no prices, so neither gets a sheet.
  EXPECT_FALSE(std::filesystem::exists(sheet("0000200")));
  EXPECT_FALSE(std::filesystem::exists(sheet("0000400")));

  EXPECT_THAT(results(), ElementsAre("Mail k0000100.xls anna@kunde.example  XLS Tabelle - 1 Seite(n) versendet",
                                     "Mail k0000500.xls fail@d.example  XLS Tabelle - 1 Seite(n) nicht versendet"));
  // 100 now holds 2606 and 200 kept it; 500, whose mail failed, has its period cleared and a 3,
  // the state with which it is taken again next run.
  EXPECT_THAT(customerStates(), ElementsAre("100|2606|2", "200|2606|2", "300||0", "400||0", "500||3", "600||0"));
  const auto t = traces();
  // 200 is logged once with 2606 on both sides and then left out.
  EXPECT_EQ(countOf(t, "XLS KUNDE 200 IST 2606 SOLL 2606"), 1);
  EXPECT_EQ(t.front(), "XLS START");
  EXPECT_EQ(t.back(), "XLS ENDE");
  // Each row is logged as the INSERT into the sheet's table test.
  EXPECT_THAT(t, Contains("XLS 1 INSERT INTO test VALUES (7, 'AB 100 #X7', 'Empfang', 'Z1 Kopien', "
                          "'2026-06-30 00:00:00', 0)"));

  // The next run the same month: 100 is done, 500 is taken again.
  clearLogs();
  EXPECT_TRUE(XLSSEND());
  EXPECT_EQ(mails().size(), 1u);
  EXPECT_THAT(results(), ElementsAre("Mail k0000500.xls fail@d.example  XLS Tabelle - 1 Seite(n) nicht versendet"));
  // The skip of 100 is logged once, like 200's in the first run.
  EXPECT_EQ(countOf(traces(), "XLS KUNDE 100 IST 2606 SOLL 2606"), 1);
}

TEST_F(XlsSend, TestModeSendsToTheTestAddressAndWithoutOneSendsNothing) {
  startServer();
  officeData();
  // TEST set together with a TESTTO address sends both sheets to that address alone.
  setIni(mailSettings("TEST=yes please\r\nTESTTO=pruef@haendler.example\r\n"));
  EXPECT_TRUE(XLSSEND());
  ASSERT_EQ(mails().size(), 2u);
  for (const auto& m : mails()) EXPECT_THAT(envelopeRecipients(m), ElementsAre("pruef@haendler.example"));
  EXPECT_EQ(first(parseMail(mails()[1]), "header:Subject"), "Zaehlerstandsmeldung an fail(at)d.example");
  // Customer 500 has no contact, so the default greeting heads its text.
  EXPECT_EQ(first(parseMail(mails()[1]), "text").substr(0, 30), "Sehr geehrter Vertragskunde,\\r");

  officeData();
  clearLogs();
  // TEST without TESTTO sends no mail at all: the count stays at the first run's two, both results
  // read not sent and 100 is left to be taken again.
  setIni(mailSettings("TEST=YES\r\n"));
  EXPECT_TRUE(XLSSEND());
  EXPECT_EQ(mails().size(), 2u) << "no mail reaches a customer in a test run";
  EXPECT_THAT(results(), ElementsAre("Mail k0000100.xls anna@kunde.example  XLS Tabelle - 1 Seite(n) nicht versendet",
                                     "Mail k0000500.xls fail@d.example  XLS Tabelle - 1 Seite(n) nicht versendet"));
  EXPECT_THAT(customerStates(), Contains("100||3"));
}

TEST_F(XlsSend, OwnMailTextAndFailures) {
  startServer();
  officeData();
  setIni(mailSettings());
  // Each &ANREDE in meldung.txt is replaced by the salutation, as the second run's text shows.
  tests::support::writeFile(inst.data() + "/xls/meldung.txt", "&ANREDE und nochmals &ANREDE\r\nGru\xdf");
  // A template without the table "test" makes no sheet: nothing is mailed, the customer is taken again.
  std::filesystem::copy_file(tests::support::sourceFile("tool/meters/testdata/other.xls"), templatePath(),
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_TRUE(XLSSEND());
  EXPECT_THAT(mails(), IsEmpty());
  EXPECT_THAT(customerStates(), Contains("100||3"));
  // The error trace names the sheet path that could not be built.
  EXPECT_THAT(traces(), Contains("XLS ERROR " + sheet("0000100")));

  std::filesystem::copy_file(tests::support::sourceFile("tool/meters/testdata/meldung.xls"), templatePath(),
                             std::filesystem::copy_options::overwrite_existing);
  // With the right template both customers are mailed and the own text is used.
  EXPECT_TRUE(XLSSEND());
  ASSERT_EQ(mails().size(), 2u);
  EXPECT_EQ(first(parseMail(mails()[0]), "text"),
            "Sehr geehrte Frau Dr. Müller und nochmals Sehr geehrte Frau Dr. Müller\\r\\nGruß");

  // Without the template the job ends at once; without a table it sends nothing.
  clearLogs();
  std::filesystem::remove(templatePath());
  EXPECT_TRUE(XLSSEND());
  EXPECT_THAT(traces(), ElementsAre("XLS START", "XLS ERROR"));
  std::filesystem::copy_file(tests::support::sourceFile("tool/meters/testdata/meldung.xls"), templatePath());
  clearLogs();
  // The open tables are closed before vz1000.dbf is deleted; without that table the run ends
  // normally and the mail count stays at two.
  workAreas().closeAll();
  std::filesystem::remove(daten() + "/vz1000.dbf");
  EXPECT_TRUE(XLSSEND());
  EXPECT_THAT(traces(), ElementsAre("XLS START", "XLS ENDE"));
  EXPECT_EQ(mails().size(), 2u);
}

TEST_F(XlsSend, RequestSevenMailsTheExistingSheetToTheSender) {
  startServer();
  officeData();
  setIni(mailSettings());
  // Before any job run no sheet exists, so the request fails with an error trace naming the sheet
  // path.
  EXPECT_FALSE(XLSTEST(100));
  EXPECT_THAT(traces(), ElementsAre("XLS START", "XLS ERROR" + sheet("0000100")));
  EXPECT_TRUE(XLSSEND());
  const std::string sent = tests::support::readFile(sheet("0000100"));
  clearLogs();

  // After the job the request sends the stored sheet to the sender address: the first two mails
  // are the job's, the third is this one.
  EXPECT_TRUE(XLSTEST(100));
  ASSERT_EQ(mails().size(), 3u);
  const auto mail = parseMail(mails()[2]);
  EXPECT_EQ(first(mail, "header:To"), "zaehler@haendler.example");
  EXPECT_EQ(first(mail, "header:Subject"), "Zaehlerstandsmeldung an anna@kunde.example");
  EXPECT_THAT(first(mail, "text"), ::testing::StartsWith("Sehr geehrte Frau Dr. Müller,\\r\\n"));
  // The attachment's hash and size equal the stored file, so the sheet is sent as it is, not built
  // again.
  EXPECT_THAT(tests::support::all(mail, "part"),
              Contains("application/octet-stream|K0000100.XLS|" + tests::support::sha256(sent) + "|" +
                       std::to_string(sent.size())));
  EXPECT_THAT(traces(), ElementsAre("XLS START", "XLS ENDE"));
  // The resend leaves the customer's period as the job set it.
  EXPECT_THAT(customerStates(), Contains("100|2606|2"));

  // Only an entry marked with a capital X counts here: 500's "x" gives no address and the default salutation.
  EXPECT_TRUE(XLSTEST(500));
  const auto other = parseMail(mails()[3]);
  EXPECT_EQ(first(other, "header:Subject"), "Zaehlerstandsmeldung an");
  EXPECT_EQ(first(other, "text").substr(0, 30), "Sehr geehrter Vertragskunde,\\r");
}

}  // namespace
}  // namespace tool::meters
