// The real telmic: job "014" mails the month's sheets, request "07" (through job "011") mails one again
// to the dealer and tells the user.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool/meters/meters_test_support.h"

namespace tool::meters {
namespace {

using ::testing::Contains;
using testing::contract;
using testing::customer;
using testing::day;
using testing::device;
using ::testing::ElementsAre;
using testing::number;
using testing::text;
using tests::support::first;
using tests::support::parseMail;

// Only names the MetersTest fixture for the tests that run the whole program through inst.run.
class MetersProgram : public testing::MetersTest {};

// One customer with one device: job 014 mails the sheet, request 07 resends it to the dealer, and
// a request for an unknown customer sends nothing.
TEST_F(MetersProgram, JobFourteenThenRequestSeven) {
  startServer();
  setIni(mailSettings());
  customers({customer(4711, "X", "Herr Dr. Weiss", "weiss@kunde.example", "2605", 2)});
  contracts({contract(900, "EINZEL", 3, 1, 0.01, 0, day(2026, 3, 31))});
  meterPrices({});
  meterDefinitions({});
  devices({device(31, 4711, 4711, "KX 10", "S31", 900, "", "", "Keller")});
  workAreas().closeAll();

  ASSERT_EQ(inst.run({"014"}), 0);
  ASSERT_EQ(mails().size(), 1u);
  EXPECT_EQ(first(parseMail(mails()[0]), "header:To"), "weiss@kunde.example");
  EXPECT_THAT(
      testing::sheetRows(testing::attachmentOf(mails()[0])),
      ElementsAre("Geraet|Bezeichnung|Standort|Zaehler|Datum|Stand", "31|KX 10 #S31|Keller|Z1 Kopien|2026-06-30|0"));
  EXPECT_THAT(results(), ElementsAre("Mail k0004711.xls weiss@kunde.example  XLS Tabelle - 1 Seite(n) versendet"));
  // The customer's stored period moves from 2605 to 2606 once the sheet went out.
  EXPECT_THAT(customerStates(), ElementsAre("4711|2606|2"));
  EXPECT_THAT(traces(), Contains("Auftrag 014 ohne Fehler"));

  // The job file holds the request code and the customer number on CRLF lines; the answer for job
  // file 123 lands in XX1123.NTX.
  tests::support::writeFile(inst.data() + "/tmp/123.JOB", "07\r\n4711\r\n");
  ASSERT_EQ(inst.run({"011"}), 0);
  ASSERT_EQ(mails().size(), 2u);
  const auto again = parseMail(mails()[1]);
  EXPECT_EQ(first(again, "header:To"), "zaehler@haendler.example");
  EXPECT_EQ(first(again, "header:Subject"), "Zaehlerstandsmeldung an weiss@kunde.example");
  EXPECT_EQ(tests::support::readFile(inst.dat1() + "/INDEX/XX1123.NTX"),
            "\r\nEmail Vertragsabrechnung wurde versendet.\r\n");

  // Customer 815 does not exist, so no third mail is sent and the answer file gets a second,
  // negative notice after the first.
  tests::support::writeFile(inst.data() + "/tmp/123.JOB", "07\r\n815\r\n");
  ASSERT_EQ(inst.run({"011"}), 0);
  EXPECT_EQ(mails().size(), 2u);
  EXPECT_EQ(tests::support::readFile(inst.dat1() + "/INDEX/XX1123.NTX"),
            "\r\nEmail Vertragsabrechnung wurde versendet.\r\n\r\nEmail Vertragsabrechnung wurde nicht versendet.\r\n");
}

}  // namespace
}  // namespace tool::meters
