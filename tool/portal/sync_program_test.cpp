// The real telmic program runs the synchronisation as job "009" and for the user request "10".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool/portal/sync_test_support.h"

namespace tool::portal {
namespace {

using ::testing::ElementsAre;
using namespace testing;

// Runs the installed program as job 009, again with a 200-day window, and then as job 011 with a
// user request file, checking the trace and the rows on the portal. The job traces the seven reads
// and the three sync steps in their order, and both later runs restore device names set to 'alt'
// on the portal.
TEST_F(SyncTest, JobAndUserRequestRunTheSynchronisation) {
  dealer();
  EXPECT_EQ(inst.run({"009"}), 0);
  EXPECT_THAT(inst.trace(), ElementsAre("009 Abfrage Modellzaehler", "009 Abfrage Technik", "009 Abfrage Kunde",
                                        "009 Abfrage Modell", "009 Abfrage Artikel", "009 Abfrage Modell-Artikel",
                                        "009 Abfrage Fehler", "009 Abgleich Technik", "009 Abgleich Artikel",
                                        "009 Abgleich Fehler", "009 Auftrag 009 ohne Fehler"));
  EXPECT_THAT(portal("SELECT idnr, kdnr, name, z1, ldat FROM `0042_technik` ORDER BY idnr"),
              ElementsAre("101\t123\tMüller\t5000\t0000-00-00", "104\t123\tLager\t10\t2026-04-01"));
  EXPECT_THAT(portal("SELECT idnr, code, ort FROM `0042_kunden`"), ElementsAre("123\t50667\tKöln"));

  // A window of 200 days takes in the changes of January.
  portal("UPDATE `0042_technik` SET name='alt'");
  // TAGE=200 moves the window start 200 days back, far enough to take in devices changed in
  // January.
  connectTo(peer_.hostSetting(), "0042", "TAGE=200\r\n");
  EXPECT_EQ(inst.run({"009"}), 0);
  EXPECT_THAT(portal("SELECT name FROM `0042_technik` ORDER BY idnr"), ElementsAre("Müller", "Lager"));

  // The user's request: a full run whatever the window.
  portal("UPDATE `0042_technik` SET name='alt'");
  connectTo(peer_.hostSetting());
  // A 100.JOB file holding 10 is the user request; job 011 takes it up, traces Job User 100 first
  // and removes the file.
  tests::support::writeFile(inst.data() + "/tmp/100.JOB", "10\r\n");
  // The old trace is removed so that trace.front() is the first line of this run.
  std::filesystem::remove(inst.traceLog());
  EXPECT_EQ(inst.run({"011"}), 0);
  EXPECT_THAT(portal("SELECT name FROM `0042_technik` ORDER BY idnr"), ElementsAre("Müller", "Lager"));
  const std::vector<std::string> trace = inst.trace();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.front(), "011 Job User 100");
  EXPECT_THAT(trace, ::testing::Contains("011 Abgleich Technik"));
  EXPECT_FALSE(std::filesystem::exists(inst.data() + "/tmp/100.JOB"));
}

}  // namespace
}  // namespace tool::portal
