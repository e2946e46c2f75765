// The fax engine against the tests' libcapi20.so.3 beside this program (fax/testdata/fake_capi.h),
// which plays the controller and the remote fax machine and checks every message byte.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "fax/capi_library.h"
#include "fax/engine.h"
#include "fax/fax.h"
#include "fax/testdata/fake_capi.h"
#include "platform/clock/clock.h"
#include "platform/file/fault.h"
#include "platform/host/host.h"
#include "platform/path/path.h"
#include "tests/support/files.h"
#include "tests/support/test_folder.h"

namespace fax {
namespace {

using fakecapi::Answer;
using fakecapi::Script;
using Texts = std::vector<std::string>;

// Opens the same library path the engine loads and fetches its control through the exported
// fake_capi_control entry. Opening an already loaded path yields that loaded instance, so scripts
// set and records read here concern the library the engine calls. The lambda runs once and caches
// the control in a static, so the library is opened and searched a single time per process.
fakecapi::Control& fake() {
  static fakecapi::Control* control = [] {
    void* handle = ::dlopen(capiLibraryToLoad().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return static_cast<fakecapi::Control*>(nullptr);
    auto entry = reinterpret_cast<decltype(&fake_capi_control)>(::dlsym(handle, "fake_capi_control"));
    return entry != nullptr ? entry() : nullptr;
  }();
  // The function returns a reference and every test depends on the control, so a missing library
  // ends the program after recording the reason rather than handing out a null.
  if (control == nullptr) {
    ADD_FAILURE() << "no fake CAPI library beside the test program";
    std::abort();
  }
  return *control;
}

// A document of recognisable bytes, every value 0..255 included.
std::string document(size_t size) {
  // Because 7 is odd, the first 256 bytes take each value 0..255 once; the i / 256 term then
  // shifts each later 256-byte stretch by one. For example, byte 0 is 0 but byte 256 is (1792 + 1)
  // & 0xFF = 1, so a block sent from the wrong offset does not match the document.
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

// Returns the last n texts, or all of them when there are fewer. For example, tail({a, b, c}, 2)
// gives {b, c}, and tail({a}, 3) gives {a}, so a short list fails the comparison and is printed
// whole.
Texts tail(const Texts& texts, size_t n) {
  return n >= texts.size() ? texts : Texts(texts.end() - static_cast<long>(n), texts.end());
}

int count(const std::vector<std::string>& items, const std::string& item) {
  return static_cast<int>(std::count(items.begin(), items.end(), item));
}

// Each test runs on a TestClock that moves only when the fake library is asked to wait, so a
// 120-second time-out costs no real time and its length can still be checked.
class FaxEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(processCapiLibrary(), nullptr);
    // The hook turns every waitForMessage time-out into an advance of this fixture's clock;
    // without it the fake would really sleep.
    fake().setWaitHook([this](std::chrono::milliseconds ms) { clock_.advance(ms); });
  }
  // The fake lives for the whole process and the hook captures this fixture, so the hook is
  // removed before the fixture goes. Later tests then get real sleeps from the fake.
  void TearDown() override { fake().setWaitHook(nullptr); }

  // The reset replaces the script and empties the record, so each send is checked alone. A fresh
  // engine on the test clock performs the call, and every status text is appended to texts_. The
  // default arguments are the values the record checks expect.
  int send(const Script& script, const std::string& file, const std::string& number = "0301234",
           const std::string& headline = "Buerobedarf Muster", const std::string& stationId = "+49 30 1234") {
    fake().reset(script);
    Engine engine(processCapiLibrary(), clock_);
    return engine.sendFax(file, number, headline, stationId, [this](const std::string& t) { texts_.push_back(t); });
  }

  // Milliseconds the test clock has advanced since the fixed start; it stays 0 while nothing
  // waits.
  int64_t testMsElapsed() const { return platform::clock::toLocalEpochMs(clock_.now()) - startMs_; }

  // A fixed local starting time, so that elapsed time is measured from a known instant.
  static platform::clock::DateTime start() {
    platform::clock::DateTime t;
    platform::clock::parseDateTime("2026-03-02 10:00:00", t);
    return t;
  }

  tests::support::TestFolder folder_;
  platform::clock::TestClock clock_{start()};
  const int64_t startMs_ = platform::clock::toLocalEpochMs(start());
  Texts texts_;
};

TEST_F(FaxEngineTest, LoadsTheLibraryBesideTheProgramFirst) {
  const std::string beside =
      platform::path::join(platform::path::folderOf(platform::host::programFile()), "libcapi20.so.3");
  EXPECT_EQ(capiLibraryToLoad(), beside);
}

TEST_F(FaxEngineTest, FullCallSendsTheFileInBlocksAndClearsInOrder) {
  const std::string content = document(3000);
  const std::string file = folder_.write("00000042.sff", content);
  // 3000 bytes with a maximum block of 1024 are sent as 1024, 1024 and 952 bytes. No time passes,
  // because the fake queues every answer while the request is put, so no wait ever runs out.
  EXPECT_EQ(send(Script{}, file), kFaxSent);

  const fakecapi::Record r = fake().record();
  EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
  EXPECT_EQ(r.blockSizes, (std::vector<size_t>{1024, 1024, 952}));
  EXPECT_EQ(r.received, content);
  EXPECT_EQ(r.format, 0);
  EXPECT_EQ(r.number, "0301234");
  EXPECT_EQ(r.stationId, "+49 30 1234");
  EXPECT_EQ(r.headline, "Buerobedarf Muster");
  // The engine registers for 2 logical connections, 8 data blocks and blocks of at most 1024
  // bytes; the last value limits each DATA_B3_REQ in the fake.
  EXPECT_EQ(r.maxLogicalConnections, 2u);
  EXPECT_EQ(r.maxDataBlocks, 8u);
  EXPECT_EQ(r.maxDataLength, 1024u);
  EXPECT_EQ(r.registrations, 1);
  EXPECT_EQ(r.releases, 1);
  // Counts indications the engine had already taken but had not answered when it released the
  // application.
  EXPECT_EQ(r.unansweredAtRelease, 0);
  EXPECT_EQ(testMsElapsed(), 0);
  // The full order of the status texts: registration, connection, B3 connection, one SENDE FAX and
  // DATA_B3_REQ pair for each block, then the B3 and the call clearing, each with its confirmation
  // and indication, and the release last.
  const Texts expected = {"ANMELDUNG CAPI",
                          "CONNECT_REQ OK",
                          "CONNECT_REQ",
                          "CONNECT_CONF OK",
                          "INFO_IND",
                          "INFO_RESP OK",
                          "CONNECT_ACTIVE_IND OK",
                          "CONNECT_ACTIVE_RESP OK",
                          "CONNECT_B3_REQ OK",
                          "CONNECT_B3_REQ",
                          "CONNECT_B3_CONF OK",
                          "CONNECT_B3_ACTIVE_IND",
                          "CONNECT_B3_ACTIVE_RESP OK",
                          "SENDE FAX",
                          "DATA_B3_REQ",
                          "SENDE FAX",
                          "DATA_B3_REQ",
                          "SENDE FAX",
                          "DATA_B3_REQ",
                          "DISCONNECT_B3_REQ OK",
                          "DISCONNECT_B3_CONF",
                          "DISCONNECT_B3_IND",
                          "DISCONNECT_B3_RESP OK",
                          "DISCONNECT_REQ OK",
                          "DISCONNECT_CONF",
                          "DISCONNECT_IND",
                          "DISCONNECT_RESP OK",
                          "ISDN SHUTDOWN",
                          "ABMELDUNG CAPI"};
  EXPECT_EQ(texts_, expected);
}

// One failure or variant case of a send, checked by the Scenarios test against the fake's record.
struct Scenario {
  const char* name;
  Script script;
  const char* fileName;  // written with fileSize bytes, unless fileSize is negative (no file)
  int fileSize;
  int status;
  Texts lastTexts;  // the texts the call ends with
  std::vector<size_t> blocks;
  bool clearingRequested;  // DISCONNECT_B3_REQ was put
  // Seconds of test clock the call spends in the fake's waits; Scenarios allows up to 2 s more.
  int64_t testSeconds;     // time the call waited on the clock
};

// The no-answer case waits 120 s for a connection; the silent clearing and the unconfirmed block
// each wait 60 s. A refused registration ends with only "FEHLER CAPI" and no release. The reason
// shown after a text is the one the fake was scripted to send, and a clearing with 0x3490 still
// counts as sent.
const Scenario kScenarios[] = {
    {"busy",
     {.answer = Answer::kBusy},
     "a.sff",
     3000,
     kNoConnection,
     {"DISCONNECT_IND", "DISCONNECT_RESP OK", "ISDN SHUTDOWN", "ERROR VERBINDUNG 0x3491", "ABMELDUNG CAPI",
      "FEHLER CAPI"},
     {},
     false,
     0},
    {"no answer",
     {.answer = Answer::kNoAnswer},
     "a.sff",
     3000,
     kNoConnection,
     {"CONNECT_CONF OK", "GET_MESSAGE_TIMEOUT", "ERROR VERBINDUNG", "ABMELDUNG CAPI", "FEHLER CAPI"},
     {},
     false,
     120},
    {"refused connect",
     {.answer = Answer::kRefuse},
     "a.sff",
     3000,
     kNoConnection,
     {"CONNECT_REQ", "CONNECT_CONF NOK", "ERROR VERBINDUNG", "ABMELDUNG CAPI", "FEHLER CAPI"},
     {},
     false,
     0},
    {"hang-up during data",
     {.hangUpAtBlock = 2},
     "a.sff",
     3000,
     kConnectionLost,
     {"DISCONNECT_IND", "DISCONNECT_RESP OK", "ISDN SHUTDOWN", "ERROR VERBINDUNGABBRUCH GEGENSTELLE 0x3314",
      "ABMELDUNG CAPI", "FEHLER CAPI"},
     {1024, 1024},
     false,
     0},
    {"failed put of a block",
     {.failCommand = 0x86, .failSubcommand = 0x80, .failNth = 2},
     "a.sff",
     3000,
     kDataNotSent,
     {"ISDN SHUTDOWN", "ABMELDUNG CAPI", "FEHLER CAPI"},
     {1024},
     true,
     0},
    {"failed put of CONNECT_REQ",
     {.failCommand = 0x02, .failSubcommand = 0x80, .failNth = 1},
     "a.sff",
     3000,
     kConnectFailed,
     {"ANMELDUNG CAPI", "Error Invalid Msg", "ERROR CONNECT", "ABMELDUNG CAPI", "FEHLER CAPI"},
     {},
     false,
     0},
    {"failed release",
     {.releaseResult = 0x1101},
     "a.sff",
     3000,
     kReleaseRefused,
     {"DISCONNECT_IND", "DISCONNECT_RESP OK", "ISDN SHUTDOWN", "FEHLER CAPI"},
     {1024, 1024, 952},
     true,
     0},
    {"Reason_B3 after all data was confirmed",
     {.reasonB3 = 0x3318},
     "a.sff",
     3000,
     kConnectionLost,
     {"ISDN SHUTDOWN", "ERROR VERBINDUNGABBRUCH GEGENSTELLE 0x3318", "ABMELDUNG CAPI", "FEHLER CAPI"},
     {1024, 1024, 952},
     true,
     0},
    {"Reason of DISCONNECT_IND",
     {.reason = 0x3301},
     "a.sff",
     3000,
     kConnectionLost,
     {"ISDN SHUTDOWN", "ERROR VERBINDUNGABBRUCH GEGENSTELLE 0x3301", "ABMELDUNG CAPI", "FEHLER CAPI"},
     {1024, 1024, 952},
     true,
     0},
    {"normal call clearing by the network",
     {.reason = 0x3490},
     "a.sff",
     3000,
     kFaxSent,
     {"ISDN SHUTDOWN", "ABMELDUNG CAPI"},
     {1024, 1024, 952},
     true,
     0},
    {"clearing never ends",
     {.silentClearing = true},
     "a.sff",
     3000,
     kDisconnectFailed,
     {"DISCONNECT_B3_CONF", "GET_MESSAGE_TIMEOUT", "ERROR DISCONNECT", "ABMELDUNG CAPI", "FEHLER CAPI"},
     {1024, 1024, 952},
     true,
     60},
    {"block never confirmed",
     {.silentBlock = 2},
     "a.sff",
     3000,
     kDataNotSent,
     {"ISDN SHUTDOWN", "ABMELDUNG CAPI", "FEHLER CAPI"},
     {1024, 1024},
     true,
     60},
    {"refused DATA_B3_CONF",
     {.refuseBlock = 1},
     "a.sff",
     3000,
     kConnectionLost,
     {"SENDE FAX", "DATA_B3_REQ", "ERROR VERBINDUNGABBRUCH GEGENSTELLE", "ABMELDUNG CAPI", "FEHLER CAPI"},
     {1024},
     false,
     0},
    {"registration refused",
     {.registerResult = 0x1009},
     "a.sff",
     3000,
     kRegisterRefused,
     {"FEHLER CAPI"},
     {},
     false,
     0},
    {"missing document",
     {},
     "missing.sff",
     -1,
     kFileError,
     {"ANMELDUNG CAPI", "ERROR FOPEN FAXFILE", "ABMELDUNG CAPI", "FEHLER CAPI"},
     {},
     false,
     0},
    {"text document", {}, "brief.txt", 100, kFaxSent, {"ISDN SHUTDOWN", "ABMELDUNG CAPI"}, {100}, true, 0},
    {"lower-case SFF name",
     {},
     "brief.Sff",
     2048,
     kFaxSent,
     {"ISDN SHUTDOWN", "ABMELDUNG CAPI"},
     {1024, 1024},
     true,
     0},
};

// All cases share one fixture, so texts_ is cleared and elapsed time is taken as a difference,
// since the clock keeps the time earlier cases advanced.
TEST_F(FaxEngineTest, Scenarios) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    texts_.clear();
    const int64_t before = testMsElapsed();
    // A negative size gives a path in the folder that was never written, which is how the missing
    // document case gets its open failure.
    const std::string content = s.fileSize >= 0 ? document(static_cast<size_t>(s.fileSize)) : std::string();
    const std::string file = s.fileSize >= 0 ? folder_.write(s.fileName, content) : folder_.file(s.fileName);
    EXPECT_EQ(send(s.script, file), s.status);

    const fakecapi::Record r = fake().record();
    EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
    EXPECT_EQ(tail(texts_, s.lastTexts.size()), s.lastTexts) << ::testing::PrintToString(texts_);
    EXPECT_EQ(r.blockSizes, s.blocks);
    // Whatever arrived must be a prefix of the document: blocks are sent in order, and none is
    // skipped or repeated.
    EXPECT_EQ(r.received, content.substr(0, r.received.size()));
    EXPECT_EQ(count(r.puts, "DISCONNECT_B3_REQ"), s.clearingRequested ? 1 : 0);
    EXPECT_EQ(r.unansweredAtRelease, 0);
    // The application is released exactly when the registration succeeded, whatever failed later.
    EXPECT_EQ(r.releases, s.script.registerResult == 0 ? 1 : 0);
    EXPECT_EQ(count(texts_, "FEHLER CAPI"), s.status == kFaxSent ? 0 : 1);
    // The format is only known when a CONNECT_REQ reached the fake: 5 for the .txt document, 0 for
    // the SFF ones.
    if (!r.connectRequests.empty()) {
      EXPECT_EQ(r.format, std::string(s.fileName).find(".txt") != std::string::npos ? 5 : 0);
    }
    // Time-outs run on the clock, waiting in the library rather than polling.
    const int64_t waited = testMsElapsed() - before;
    // For the no-answer case the waited time lies in [120000, 122000) ms and at most 122 empty
    // polls are allowed, about one poll per waited second, so a loop of short polls would fail.
    EXPECT_GE(waited, s.testSeconds * 1000);
    EXPECT_LT(waited, s.testSeconds * 1000 + 2000);
    EXPECT_LE(r.emptyPolls, s.testSeconds + 2);
  }
}

// Number 7 digits, station id 4 characters, head line 30 characters: 88 bytes, B protocol length 57,
// B3 configuration length 40.
TEST_F(FaxEngineTest, ConnectRequestIsBuiltByteForByte) {
  // The trailing blanks are part of the head line and must reach the controller unchanged; the
  // assertion guards the count that the byte layout below relies on.
  const std::string headline = "Buerobedarf Muster GmbH       ";
  ASSERT_EQ(headline.size(), 30u);
  const std::string file = folder_.write("00000042.SFF", document(10));
  ASSERT_EQ(send(Script{}, file, "0301234", headline, "4711"), kFaxSent);
  const fakecapi::Record r = fake().record();
  ASSERT_EQ(r.connectRequests.size(), 1u);

  // The lengths add up as follows: number structure 8 = type byte + 7 digits; B3 configuration 40
  // = 2 + 2 + (1 + 4) + (1 + 30); B protocol 57 = 6 + (1 + 8) + 1 + (1 + 40). The bytes 0x80, 0x25
  // are 0x2580 = 9600, the bit rate.
  std::vector<uint8_t> expected = {88,
                                   0,  // total length
                                   static_cast<uint8_t>(r.lastApplId),
                                   static_cast<uint8_t>(r.lastApplId >> 8),
                                   0x02,
                                   0x80,  // CONNECT_REQ
                                   0,
                                   0,  // message number
                                   1,
                                   0,
                                   0,
                                   0,  // controller 1
                                   4,
                                   0,  // CIP: 3.1 kHz audio
                                   8,
                                   0x81,
                                   '0',
                                   '3',
                                   '0',
                                   '1',
                                   '2',
                                   '3',
                                   '4',  // called party number
                                   0,
                                   0,
                                   0,   // calling number, both subaddresses
                                   57,  // B protocol
                                   4,
                                   0,
                                   4,
                                   0,
                                   4,
                                   0,  // B1, B2, B3: T.30
                                   8,
                                   0x80,
                                   0x25,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,  // B1 configuration: 9600 bit/s
                                   0,  // B2 configuration
                                   40,
                                   0,
                                   0,
                                   0,
                                   0,  // B3 configuration: standard resolution, SFF
                                   4,
                                   '4',
                                   '7',
                                   '1',
                                   '1',  // station id
                                   30};  // head line follows
  expected.insert(expected.end(), headline.begin(), headline.end());
  expected.insert(expected.end(), {0, 0, 0, 0});  // BC, LLC, HLC, additional info
  // 88 = 47 fixed bytes + 7 digits + 30 head line + 4 station id, the same sum the next test
  // checks for each accepted case.
  ASSERT_EQ(expected.size(), 88u);
  EXPECT_EQ(r.connectRequests[0], expected);
}

// The limits of the message fields: the longest values pass, one more character is refused before
// anything reaches the controller, and so is a number with anything but digits, "*", "#", "+" and the
// separators that office users write (blank, "/", "-", brackets, "."), which are not dialled.
TEST_F(FaxEngineTest, ArgumentsThatDoNotFitAreRefused) {
  const std::string sff = folder_.write("a.sff", document(1500));
  struct Case {
    const char* name;
    std::string file, number, headline, stationId;
    int status;
    std::string dialled = {};  // the number as dialled when it is not the number as given
  };
  // The file itself exists, but its full name is longer than the 131 characters allowed, so it is
  // refused with the file status.
  const std::string inLongFolder = folder_.write(std::string(200, 'd') + "/a.sff", document(10));
  // The longest number is 26 digits and "*#+", 29 characters. The limits apply after separators
  // are dropped: "0 " with 28 more digits passes as 29 digits, with 29 more it is refused. "All
  // too long" yields the file status, so the file name is checked before the other fields.
  const Case cases[] = {
      {"longest values", sff, std::string(26, '5') + "*#+", std::string(39, 'H'), std::string(52, 'S'), kFaxSent},
      {"number too long", sff, std::string(30, '5'), "H", "S", kConnectFailed},
      {"head line too long", sff, "123", std::string(40, 'H'), "S", kConnectFailed},
      {"station id too long", sff, "123", "H", std::string(53, 'S'), kConnectFailed},
      {"number with a letter", sff, "0301234a", "H", "S", kConnectFailed},
      {"number with a blank", sff, "030 1234", "H", "S", kFaxSent, "0301234"},
      {"number with a slash and a dash", sff, "0711/123456-0", "H", "S", kFaxSent, "07111234560"},
      {"number with brackets and points", sff, "(0711) 12.34.56", "H", "S", kFaxSent, "0711123456"},
      {"longest number written with blanks", sff, "0 " + std::string(28, '5'), "H", "S", kFaxSent,
       "0" + std::string(28, '5')},
      {"number too long without its blanks", sff, "0 " + std::string(29, '5'), "H", "S", kConnectFailed},
      {"number with a comma", sff, "030,1234", "H", "S", kConnectFailed},
      {"number with a tab", sff, "030\t1234", "H", "S", kConnectFailed},
      {"number of separators only", sff, " (/-.) ", "H", "S", kConnectFailed},
      {"no number", sff, "", "H", "S", kConnectFailed},
      {"file name too long", inLongFolder, "123", "H", "S", kFileError},
      {"all too long", std::string(5000, 'f'), std::string(5000, '1'), std::string(5000, 'h'), std::string(5000, 's'),
       kFileError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(send(Script{}, c.file, c.number, c.headline, c.stationId), c.status);
    const fakecapi::Record r = fake().record();
    EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
    // A refused argument never produces a CONNECT_REQ, but the application is still registered and
    // released once.
    EXPECT_EQ(r.connectRequests.size(), c.status == kFaxSent ? 1u : 0u);
    EXPECT_EQ(r.releases, 1);
    if (c.status == kFaxSent) {
      const std::string dialled = c.dialled.empty() ? c.number : c.dialled;
      EXPECT_EQ(r.number, dialled);
      EXPECT_EQ(r.headline, c.headline);
      EXPECT_EQ(r.stationId, c.stationId);
      ASSERT_EQ(r.connectRequests.size(), 1u);
      // 47 fixed bytes plus the dialled number, head line and station id, as laid out byte by byte
      // in the previous test.
      EXPECT_EQ(r.connectRequests[0].size(), 47 + dialled.size() + c.headline.size() + c.stationId.size());
    }
  }
}

TEST_F(FaxEngineTest, ReceivesAFaxCalledForTheOwnNumber) {
  Script script;
  // The fake answers LISTEN_REQ with an incoming call for calledNumber and then offers the three
  // blocks one after each DATA_B3_RESP.
  script.incomingCall = true;
  script.calledNumber = "301234";
  script.incomingBlocks = {document(1024), document(1024), document(500)};
  fake().reset(script);
  const std::string file = folder_.file("in.tif");
  Engine engine(processCapiLibrary(), clock_);
  EXPECT_EQ(engine.receiveFax(file, "Kopf", "4711", "301234", [this](const std::string& t) { texts_.push_back(t); }),
            kFaxSent);
  const fakecapi::Record r = fake().record();
  EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
  // Reject 0 means the call was accepted. Format 4 is the TIFF chosen for a name without ".SFF".
  EXPECT_EQ(r.reject, 0);
  EXPECT_EQ(r.format, 4);
  EXPECT_EQ(r.stationId, "4711");
  EXPECT_EQ(r.unansweredAtRelease, 0);
  // The fax is found under the upper-case name IN.TIF, although in.tif was given.
  EXPECT_EQ(tests::support::readFile(folder_.file("IN.TIF")), document(1024) + document(1024) + document(500));
  EXPECT_EQ(count(texts_, "EMPFANGE FAX"), 3);
  EXPECT_EQ(tail(texts_, 3), (Texts{"ISDN SHUTDOWN", "RECEIVE END", "ABMELDUNG CAPI"}));
}

TEST_F(FaxEngineTest, ACallForAnotherNumberIsIgnoredAndNotReportedAsReceived) {
  Script script;
  script.incomingCall = true;
  script.calledNumber = "309999";
  script.incomingBlocks = {document(100)};
  fake().reset(script);
  const std::string file = folder_.file("in.sff");
  Engine engine(processCapiLibrary(), clock_);
  EXPECT_EQ(engine.receiveFax(file, "Kopf", "4711", "301234", [this](const std::string& t) { texts_.push_back(t); }),
            kNoConnection);
  const fakecapi::Record r = fake().record();
  EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
  // Reject 1 ignores the call. The format 0 comes from the ignoring response, since the name asks
  // for SFF.
  EXPECT_EQ(r.reject, 1);
  EXPECT_EQ(r.format, 0);
  EXPECT_EQ(count(texts_, "CONNECT_MSN OK"), 0);
  // The file is created before the call and stays, empty, when the call is not taken.
  EXPECT_TRUE(std::filesystem::exists(folder_.file("IN.SFF")));
  EXPECT_EQ(tests::support::readFile(folder_.file("IN.SFF")), "");
}

// The document fails once the connection is up: sending ends with the call cleared in order and the
// data phase's status; a received fax that cannot be written is not reported as received.
TEST_F(FaxEngineTest, DocumentFileFailuresOnceConnected) {
  const std::string file = folder_.write("a.sff", document(3000));
  {
    // The first read of the document fails once the connection is up: no block is sent, yet the B3
    // connection is cleared once.
    platform::file::FaultInjection unreadable(platform::file::Call::kRead, 1);
    EXPECT_EQ(send(Script{}, file), kReadError);
  }
  fakecapi::Record r = fake().record();
  EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
  EXPECT_TRUE(r.blockSizes.empty());
  EXPECT_EQ(count(r.puts, "DISCONNECT_B3_REQ"), 1);
  EXPECT_EQ(tail(texts_, 3), (Texts{"ISDN SHUTDOWN", "ABMELDUNG CAPI", "FEHLER CAPI"}));
  EXPECT_EQ(count(texts_, "ERROR FREAD FAXFILE"), 1);

  texts_.clear();
  Script incoming;
  incoming.incomingCall = true;
  incoming.calledNumber = "301234";
  incoming.incomingBlocks = {document(1024), document(1024)};
  fake().reset(incoming);
  Engine engine(processCapiLibrary(), clock_);
  {
    // The second write fails for lack of space; receiving still ends with RECEIVE END and answers
    // status 6, the code shared by read and write errors.
    platform::file::FaultInjection diskFull(platform::file::Call::kWrite, 2, ENOSPC);
    EXPECT_EQ(engine.receiveFax(folder_.file("in.sff"), "Kopf", "4711", "301234",
                                [this](const std::string& t) { texts_.push_back(t); }),
              kReadError);
  }
  r = fake().record();
  EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
  EXPECT_EQ(r.unansweredAtRelease, 0);
  EXPECT_EQ(tail(texts_, 4), (Texts{"RECEIVE END", "ERROR FWRITE FAXFILE", "ABMELDUNG CAPI", "FEHLER CAPI"}));
}

// The process's own entry points: the library bound on first use, the real clock, and the library's
// debug lines kept off standard error. A call that ends without clearing (a refused block leaves
// PLCI and NCCI behind) must not spoil the next call of the same process.
TEST(FaxProcessTest, TwoCallsInOneProcessAndNoLibraryNoise) {
  // The process entry points run on the real clock, because the fixture and its wait hook are not
  // used here.
  tests::support::TestFolder folder;
  const std::string file = folder.write("00000001.SFF", document(3000));

  // Pending error output is flushed first so it reaches the original standard error, not the
  // capture.
  fflush(stderr);
  const std::string captured = folder.file("stderr.txt");
  // Standard error is pointed at a file for both calls and restored afterwards; the file must stay
  // empty, so the library's debug lines must go to the registered sink.
  const int saved = ::dup(2);
  const int capture = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(capture, 0);
  ::dup2(capture, 2);
  ::close(capture);

  Script first;
  // Refusing the second DATA_B3_CONF ends the first call with PLCI and NCCI still open.
  first.refuseBlock = 2;
  fake().reset(first);
  const int firstStatus = HBCAPIFAX(file, "0301234", "Kopf", "4711");
  const fakecapi::Record firstRecord = fake().record();

  Texts texts;
  fake().reset(Script{});
  const int secondStatus =
      HBCAPIFAX(file, "0301234", "Kopf", "4711", [&](const std::string& t) { texts.push_back(t); });
  const fakecapi::Record second = fake().record();

  fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);

  EXPECT_EQ(firstStatus, kConnectionLost);
  EXPECT_TRUE(firstRecord.errors.empty()) << ::testing::PrintToString(firstRecord.errors);
  EXPECT_EQ(secondStatus, kFaxSent);
  EXPECT_TRUE(second.errors.empty()) << ::testing::PrintToString(second.errors);
  // The fake numbers registrations across resets, so the second call's id is one above the
  // first's. With no errors, the first application was released before the second registered.
  EXPECT_EQ(second.lastApplId, firstRecord.lastApplId + 1);
  EXPECT_EQ(second.received, document(3000));
  EXPECT_EQ(texts.back(), "ABMELDUNG CAPI");
  EXPECT_TRUE(second.debugSinkRegistered);
  EXPECT_EQ(tests::support::readFile(captured), "");
}

// With a nonzero installed value the fake returns null for manufacturer and serial, and both
// functions answer empty text.
TEST(FaxProcessTest, InformationFunctions) {
  fake().reset(Script{});
  EXPECT_EQ(HBCAPIINSTALLED(), 0);
  EXPECT_EQ(HBCAPIMANUFACTURER(), "FAKE-CAPI");
  EXPECT_EQ(HBCAPISERIAL(), "0004711");
  fake().reset(Script{.installed = 0x1009});
  EXPECT_EQ(HBCAPIINSTALLED(), 0x1009);
  EXPECT_EQ(HBCAPIMANUFACTURER(), "");
  EXPECT_EQ(HBCAPISERIAL(), "");
}

}  // namespace
}  // namespace fax
