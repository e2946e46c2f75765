// Job "002" on the ISDN route against the tests' CAPI controller library (a fake libcapi20 that plays
// the controller and the remote fax machine), and NOCAPI.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fax/testdata/fake_capi.h"
#include "platform/path/path.h"
#include "tool/sendqueue/sendqueue.h"
#include "tool/sendqueue/sendqueue_test_support.h"

namespace tool::sendqueue {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::string fakeLibrary() { return tool::testing::binaryDir() + "/fax/libcapi20.so.3"; }

fakecapi::Control& fake() {
  static fakecapi::Control* control = [] {
    ::setenv("KORVAN_CAPI_LIBRARY", fakeLibrary().c_str(), 1);
    void* handle = ::dlopen(fakeLibrary().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return static_cast<fakecapi::Control*>(nullptr);
    auto entry = reinterpret_cast<decltype(&fake_capi_control)>(::dlsym(handle, "fake_capi_control"));
    return entry != nullptr ? entry() : nullptr;
  }();
  if (control == nullptr) {
    ADD_FAILURE() << "no fake CAPI library at " << fakeLibrary();
    std::abort();
  }
  return *control;
}

// Seconds of the day of a log line ("dd.mm.yy hh:mm:ss ...").
int secondsOf(const std::string& line) {
  return std::atoi(line.substr(9, 2).c_str()) * 3600 + std::atoi(line.substr(12, 2).c_str()) * 60 +
         std::atoi(line.substr(15, 2).c_str());
}

class FaxQueueTest : public testing::SendQueueTest {
 protected:
  void SetUp() override {
    testing::SendQueueTest::SetUp();
    fake().reset({});
    // Nothing the controller has to say is waited for in real time.
    fake().setWaitHook([](std::chrono::milliseconds) {});
  }
  void TearDown() override { fake().setWaitHook(nullptr); }

  // Holds the lock of a journal entry as another job would.
  std::unique_ptr<platform::dbf::Table> lockFromOutside(long idnr) {
    auto table = platform::dbf::Table::open(data("dat/buch2026.dbf"));
    table->gotoRecord(static_cast<uint32_t>(idnr));
    EXPECT_TRUE(table->rlock());
    return table;
  }
};

TEST_F(FaxQueueTest, RunWorksElevenFaxesTypeOneFirstAndPassesOverLockedOnes) {
  setIni("", "", "NAMT=0\r\n");
  std::vector<std::string> subjects;
  for (int i = 1; i <= 15; ++i) {
    // Odd ones from "S" files (type 3), even ones type 1.
    const std::string name = (i % 2 == 1 ? "S" : "F") + std::to_string(1000 + i);
    queueFax(name, "0221" + std::to_string(i), "Angebot " + std::to_string(i));
  }
  SENDFAX();

  std::vector<std::string> expected;
  for (int i = 2; i <= 14; i += 2)
    expected.push_back("Fax Angebot " + std::to_string(i) + " an 0221" + std::to_string(i) + " versendet");
  for (int i = 1; i <= 7; i += 2)
    expected.push_back("Fax Angebot " + std::to_string(i) + " an 0221" + std::to_string(i) + " versendet");
  EXPECT_THAT(results(), ElementsAreArray(expected));
  EXPECT_THAT(types(2026), ElementsAre(8, 8, 8, 8, 8, 8, 8, 8, 3, 8, 3, 8, 3, 8, 3));
  const fakecapi::Record r = fake().record();
  EXPECT_THAT(r.errors, ::testing::IsEmpty());
  EXPECT_EQ(r.registrations, 11);
  EXPECT_EQ(r.number, "002217") << "the outside-line prefix goes before the number";
  EXPECT_EQ(r.stationId, "+49 30 1234");
  EXPECT_EQ(r.headline, "Buerobedarf Muster" + std::string(12, ' '));
  EXPECT_EQ(r.received.substr(0, 4), "Sfff");
  EXPECT_EQ(testing::readFile(data("tmp/F1002.$$$")), "1\r\n0\r\n0\r\nAngebot 2,versendet\r\n");
  EXPECT_THAT(platform::path::listFiles(data("dat"), "0*"), ::testing::IsEmpty())
      << "documents and images are tidied away";

  // Of the four left, the first is held by another job: the next one is worked, and the type is left.
  clearLogs();
  const auto held = lockFromOutside(9);
  SENDFAX();
  EXPECT_THAT(results(), ElementsAre("Fax Angebot 11 an 022111 versendet"));
  EXPECT_THAT(types(2026), ElementsAre(8, 8, 8, 8, 8, 8, 8, 8, 3, 8, 8, 8, 3, 8, 3));
}

// Fax numbers as office users type them in the job file: the separators are not dialled, the result
// log keeps the number as written; a number with a letter is not sent.
TEST_F(FaxQueueTest, NumbersWithSeparatorsAreDialledAsDigits) {
  struct Case {
    std::string number;
    std::string dialled;  // empty: not sent
  };
  const Case cases[] = {
      {"0711 123456", "0711123456"},
      {"0711/123456-0", "07111234560"},
      {"(0711) 12.34.56", "0711123456"},
      {"+49 711 123456", "+49711123456"},
      {"*31# 0711 1", "*31#07111"},
      {"0711 12345 A", ""},
      {"0711-FAX", ""},
  };
  setIni("", "", "NAMT=0\r\n");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    clearLogs();
    fake().reset({});
    queueFax("F" + std::to_string(3000 + ++n), c.number, "Angebot");
    SENDFAX();
    const fakecapi::Record r = fake().record();
    if (c.dialled.empty()) {
      EXPECT_THAT(r.connectRequests, ::testing::IsEmpty());
      EXPECT_THAT(results(), ElementsAre("Fax Angebot an " + c.number + " nicht versendet"));
      EXPECT_EQ(journal(2026).back().type, 9);
    } else {
      EXPECT_EQ(r.number, "0" + c.dialled) << "the outside-line prefix goes before the number";
      EXPECT_THAT(results(), ElementsAre("Fax Angebot an " + c.number + " versendet"));
      EXPECT_EQ(journal(2026).back().type, 8);
    }
  }
}

TEST_F(FaxQueueTest, AttemptsOnALineThatDoesNotGetThrough) {
  struct Case {
    const char* attempts;
    int test;
    int expectedAttempts;
  };
  const Case cases[] = {{"3", 0, 3}, {"0", 0, 0}, {"1", 1, 1}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("ZAHL ") + c.attempts);
    setIni("", "TEST=" + std::to_string(c.test) + "\r\n", std::string("ZAHL=") + c.attempts + "\r\n");
    // Waits between attempts pass a hundred times faster than real time.
    setClock("2026-05-04 10:00:00", 100);
    clearLogs();
    fake().reset({.answer = fakecapi::Answer::kBusy});
    const long idnr = queueFax("F" + std::to_string(++n), "02211", "Besetzt");
    SENDFAX();

    const std::string document = data("dat/" + testing::idnr8Of(idnr) + ".SFF");
    std::vector<std::string> attempts;
    for (const std::string& t : traces()) {
      if (t.rfind(document + " Pos ", 0) == 0 || t.rfind(document + " Ret ", 0) == 0)
        attempts.push_back(t.substr(document.size()));
    }
    std::vector<std::string> expected;
    for (int a = 1; a <= c.expectedAttempts; ++a) {
      expected.push_back(" Pos          " + std::to_string(a));
      expected.push_back(" Ret          5");
    }
    EXPECT_EQ(attempts, expected);
    EXPECT_THAT(results(), ElementsAre(c.expectedAttempts > 0 ? "Fax Besetzt an 02211 nicht versendet (besetzt)"
                                                              : "Fax Besetzt an 02211 nicht versendet (kein Versuch, "
                                                                "[FAX] ZAHL 0)"));
    EXPECT_EQ(journal(2026).back().type, 9);
    EXPECT_EQ(testing::readFile(data("tmp/F" + std::to_string(n) + ".$$$")),
              "1\r\n1\r\n0\r\nBesetzt,nicht versendet\r\n");
    // The engine's status texts reach the trace log only when tracing is on.
    EXPECT_EQ(traced("FEHLER CAPI"), c.test > 0);
    if (c.expectedAttempts == 3) {
      // Thirty seconds after each attempt that failed, the last one included.
      const auto lines = tool::testing::readFile(inst.traceLog());
      const std::string firstPos = lines.substr(lines.find(document + " Pos ") - 22, 17);
      const auto log = testing::splitLines(tool::testing::readFile(inst.resultLog()));
      EXPECT_GE(secondsOf(log.back()) - secondsOf(firstPos), 90);
    }
    setClock("2026-05-04 10:00:00");
  }
}

// The result line of a fax that did not go says why, after the line itself: what the controller and
// the network answered.
TEST_F(FaxQueueTest, UnsentFaxSaysWhyInItsResultLine) {
  struct Case {
    const char* name;
    fakecapi::Script script;
    const char* reason;
  };
  const Case cases[] = {
      {"busy line", {.answer = fakecapi::Answer::kBusy}, "besetzt"},
      {"no controller", {.registerResult = 0x1009}, "kein CAPI-Controller"},
      {"no answer from the remote", {.reason = 0x3493}, "Verbindung abgebrochen 0x3493"},
      {"controller refuses the call", {.answer = fakecapi::Answer::kRefuse}, "keine Verbindung"},
  };
  // The pause after a failed attempt passes a hundred times faster than real time.
  setClock("2026-05-04 10:00:00", 100);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearLogs();
    fake().reset(c.script);
    const std::string subject = "Grund " + std::to_string(++n);
    queueFax("F" + std::to_string(n), "02211", subject);
    SENDFAX();
    EXPECT_THAT(results(), ElementsAre("Fax " + subject + " an 02211 nicht versendet (" + c.reason + ")"));
    EXPECT_EQ(testing::readFile(data("tmp/F" + std::to_string(n) + ".$$$")),
              "1\r\n1\r\n0\r\n" + subject + ",nicht versendet\r\n")
        << "the return file stays as it is";
  }
  setClock("2026-05-04 10:00:00");
}

TEST_F(FaxQueueTest, NocapiFailsEveryPendingFaxButTheLockedOnes) {
  queueFax("F1", "02211", "Eins");
  queueFax("S2", "02212", "Zwei");
  queueFax("F3", "02213", "Drei");
  queueFax("S4", "02214", "Vier");
  queue("M5", "@@ NMR a@example.com\r\n@@ BTR Mail\r\nText\r\n");
  setType(2026, 3, 5);
  {
    const auto held = lockFromOutside(2);
    NOCAPI();
  }
  // Type 1, then 3 (stopped at the locked one), then 5; mails are not touched.
  EXPECT_THAT(results(), ElementsAre("Fax Eins an 02211 nicht versendet (kein CAPI-Treiber)",
                                     "Fax Drei an 02213 nicht versendet (kein CAPI-Treiber)"));
  EXPECT_THAT(types(2026), ElementsAre(9, 3, 9, 3, 4));
  EXPECT_TRUE(has("tmp/F1.$$$"));
  EXPECT_TRUE(has("tmp/F3.$$$"));
  clearLogs();
  NOCAPI();
  EXPECT_THAT(results(), ElementsAre("Fax Zwei an 02212 nicht versendet (kein CAPI-Treiber)",
                                     "Fax Vier an 02214 nicht versendet (kein CAPI-Treiber)"));
  EXPECT_THAT(types(2026), ElementsAre(9, 9, 9, 9, 4));
}

}  // namespace
}  // namespace tool::sendqueue
