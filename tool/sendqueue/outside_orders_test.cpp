// Job "018": fax orders of the outside component (<name>.EXT and <name>.PS in tmp) taken into the
// journal for each route, and sent on the ISDN route by job "002" (fake CAPI controller), with the
// failure receipt by mail (aiosmtpd).
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fax/testdata/fake_capi.h"
#include "platform/path/path.h"
#include "tests/support/mail_reader.h"
#include "tests/support/peer.h"
#include "tests/support/test_folder.h"
#include "tool/sendqueue/sendqueue.h"
#include "tool/sendqueue/sendqueue_test_support.h"

namespace tool::sendqueue {
namespace {

using ::testing::ElementsAre;
using testing::idnr8Of;
using ::testing::IsEmpty;
using tests::support::PeerProcess;
using tests::support::TestFolder;

const char* const kPostScript =
    "%!PS\n/Courier findfont 12 scalefont setfont\n72 720 moveto (Bestellung) show\nshowpage\n";

fakecapi::Control& fake() {
  static fakecapi::Control* control = [] {
    const std::string library = tool::testing::binaryDir() + "/fax/libcapi20.so.3";
    ::setenv("KORVAN_CAPI_LIBRARY", library.c_str(), 1);
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = handle != nullptr
                     ? reinterpret_cast<decltype(&fake_capi_control)>(::dlsym(handle, "fake_capi_control"))
                     : nullptr;
    return entry != nullptr ? entry() : nullptr;
  }();
  if (control == nullptr) std::abort();
  return *control;
}

class OutsideOrdersTest : public testing::SendQueueTest {
 protected:
  void route(int type, const std::string& more = "") {
    setIni(more, "", "TYPE=" + std::to_string(type) + "\r\n");
    job("018");
  }
  // An order of the outside component: lines in the Windows code page, and its PostScript document.
  void order(const std::string& name, const std::string& lines, const std::string& postScript = kPostScript) {
    testing::writeFile(data("tmp/" + name + ".EXT"), lines);
    testing::writeFile(data("tmp/" + name + ".PS"), postScript);
  }
  std::vector<std::string> tmpFiles() const { return platform::path::listFiles(data("tmp"), "*"); }
};

TEST_F(OutsideOrdersTest, FolderRoutesTakeTheOrderIntoTheJournalAndHandItOver) {
  struct Case {
    int route;
    const char* document;
    std::string magic;
  };
  const Case cases[] = {{2, ".TIF", std::string("II*\0", 4)}, {1, ".SFF", "Sfff"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    std::filesystem::remove(data("dat/buch2026.dbf"));
    route(c.route);
    queueFax("F0", "0", "Vorher");  // the journal exists with one finished entry
    setType(2026, 1, 8);
    clearLogs();
    order("Auftrag1", "0221 99\r\nBestellung M\xfcller\r\nLieferant GmbH\r\nBitte sofort\r\n");
    SENDEXT();

    const auto entries = journal(2026);
    ASSERT_EQ(entries.size(), 2u);
    const testing::Entry& e = entries[1];
    EXPECT_EQ(e.idnr, 2);
    EXPECT_EQ(e.type, 5);
    EXPECT_EQ(e.port, "EXT");
    EXPECT_EQ(e.file, "Auftrag1");
    EXPECT_EQ(e.addr, "0221 99");
    EXPECT_EQ(e.info, "Bestellung Müller");  // in code page 850 in the journal, read back as text
    EXPECT_EQ(e.name, "Lieferant GmbH");
    EXPECT_EQ(e.memo, "Bitte sofort");
    EXPECT_EQ(e.date, "20260504");
    EXPECT_EQ(e.time, "10:00:00");
    EXPECT_EQ(testing::readFile(data("FAX/00000002" + std::string(c.document))).substr(0, c.magic.size()), c.magic);
    EXPECT_EQ(testing::readFile(data("FAX/00000002.FAX")), "0221 99\r\nBestellung M\x81ller\r\n");
    EXPECT_THAT(tmpFiles(), IsEmpty()) << "order, document and conversion are gone";
    EXPECT_TRUE(traced("Fax Auftrag1.EXT neu"));
    EXPECT_THAT(results(), IsEmpty());
    for (const char* f : {"FAX/00000002.TIF", "FAX/00000002.SFF", "FAX/00000002.FAX"}) std::filesystem::remove(data(f));
  }
}

TEST_F(OutsideOrdersTest, OrdersThatCannotBeTakenNow) {
  route(2);
  queueFax("F1", "02211", "Wartend");  // a queued fax of type 1
  order("Auftrag1", "0221\r\nBetreff\r\nAbsender\r\n");
  SENDEXT();
  EXPECT_EQ(journal(2026).size(), 1u) << "the order waits while a fax is queued";
  EXPECT_TRUE(has("tmp/Auftrag1.EXT"));

  setType(2026, 1, 5);
  SENDEXT();
  EXPECT_EQ(journal(2026).size(), 1u) << "... and while one is with the outside program";

  // Last year's leftovers do not hold it up.
  setType(2026, 1, 8);
  setClock("2025-12-31 23:59:00");
  queueFax("F9", "02219", "Alt");
  setType(2025, 1, 5);
  setClock("2026-05-04 10:00:00");
  // Another job holds the journal's whole file: the order cannot be appended and stays.
  {
    auto holder = platform::dbf::Table::open(data("dat/buch2026.dbf"));
    ASSERT_TRUE(holder->flock());
    SENDEXT();
  }
  EXPECT_EQ(journal(2026).size(), 1u);
  EXPECT_TRUE(has("tmp/Auftrag1.EXT")) << "an order goes only once its entry is written";
  SENDEXT();
  EXPECT_EQ(journal(2026).size(), 2u);
  EXPECT_FALSE(has("tmp/Auftrag1.EXT"));
}

TEST_F(OutsideOrdersTest, OrdersThatFail) {
  route(2, "[QUITTUNG]\r\nTYPE=0\r\n");
  queueFax("F0", "0", "Vorher");
  setType(2026, 1, 8);
  // Two lines are no order: kept aside with a result-log line, no entry; its document stays.
  order("Kurz", "0221\r\nNur Betreff\r\n");
  SENDEXT();
  EXPECT_EQ(journal(2026).size(), 1u);
  EXPECT_TRUE(has("tmp/KURZ.BAD"));
  EXPECT_TRUE(has("tmp/Kurz.PS"));
  EXPECT_THAT(results(), ElementsAre("ERROR FAX EXTERN KURZ.BAD"));

  // A name that would lead the document's path out of the folder is no order either.
  clearLogs();
  testing::writeFile(data("KLAU.PS"), "%!PS\nshowpage\n");
  testing::writeFile(data("KLAU.EXT"), "0221\r\nBetreff\r\nAbsender\r\n");
  order("..\\KLAU", "0221\r\nBetreff\r\nAbsender\r\n");
  SENDEXT();
  EXPECT_EQ(journal(2026).size(), 1u);
  EXPECT_TRUE(has("KLAU.PS")) << "nothing outside tmp is converted or deleted";
  EXPECT_TRUE(has("tmp/.._KLAU.BAD"));
  EXPECT_THAT(results(), ElementsAre("ERROR FAX EXTERN .._KLAU.BAD"));

  // A document Ghostscript cannot read: the entry fails and the component gets its return file.
  clearLogs();
  order("Kaputt", "0221 5\r\nDefekt\r\nAbsender\r\n", "%!PS\nthis is not postscript at all\n");
  SENDEXT();
  ASSERT_EQ(journal(2026).size(), 2u);
  EXPECT_EQ(journal(2026)[1].type, 9);
  EXPECT_THAT(results(),
              ElementsAre("Fax Defekt an 0221 5 nicht versendet (Umwandlung oder Uebergabe fehlgeschlagen)"));
  EXPECT_EQ(testing::readFile(data("tmp/KAPUTT.$$$")), "1\r\n1\r\n0\r\nDefekt,nicht versendet\r\n");
  EXPECT_FALSE(has("tmp/Kaputt.EXT"));
  EXPECT_FALSE(std::filesystem::exists(data("FAX/00000002.FAX")));
}

TEST_F(OutsideOrdersTest, IsdnRouteSendsTheOrdersOwnDocumentAndMailsOnlyFailures) {
  TestFolder dir;
  PeerProcess server = tests::support::startSmtpServer(dir, "smtp");
  ASSERT_GT(server.port(), 0) << server.log();
  route(0, "[MAIL]\r\nHOST=127.0.0.1:" + std::to_string(server.port()) +
               "\r\nFROM=buero@example.com\r\n[QUITTUNG]\r\nTYPE=0\r\nMAIL=quittung@example.com\r\n");
  fake().reset({});
  fake().setWaitHook([](std::chrono::milliseconds) {});
  queueFax("F0", "0", "Vorher");
  setType(2026, 1, 8);

  order("Gut", "02211\r\nGut\r\nLieferant Eins\r\n");
  SENDEXT();
  EXPECT_THAT(types(2026), ElementsAre(8, 3));
  EXPECT_EQ(testing::readFile(data("tmp/00000002.SFF")).substr(0, 4), "Sfff");
  const std::string document = testing::readFile(data("tmp/00000002.SFF"));

  job("002");
  SENDFAX();
  const fakecapi::Record r = fake().record();
  EXPECT_EQ(r.received, document) << "the order's own document, not a rendering of the entry";
  EXPECT_EQ(r.number, "02211");
  EXPECT_EQ(r.headline, "Buerobedarf Muster" + std::string(12, ' ')) << "orders go out under the installation's name";
  EXPECT_THAT(types(2026), ElementsAre(8, 8));
  EXPECT_FALSE(has("tmp/00000002.SFF"));
  EXPECT_FALSE(has("tmp/Gut.$$$")) << "a sent order gets no receipt";
  EXPECT_THAT(tests::support::receivedMails(server), IsEmpty());

  // A failed one is told by mail, whatever [QUITTUNG] TYPE says.
  job("018");
  order("Schlecht", "02212\r\nSchlecht\r\nLieferant Zwei\r\n");
  SENDEXT();
  fake().reset({.answer = fakecapi::Answer::kBusy});
  setClock("2026-05-04 10:00:00", 100);
  job("002");
  SENDFAX();
  setClock("2026-05-04 10:00:00");
  EXPECT_THAT(types(2026), ElementsAre(8, 8, 9));
  EXPECT_FALSE(has("tmp/Schlecht.$$$"));
  const auto mails = tests::support::receivedMails(server);
  ASSERT_EQ(mails.size(), 1u);
  const auto receipt = tests::support::parseMail(mails[0]);
  EXPECT_EQ(tests::support::first(receipt, "header:To"), "quittung@example.com");
  EXPECT_EQ(tests::support::first(receipt, "header:Subject"), "EXT Schlecht an 02212 nicht versendet");
  EXPECT_EQ(tests::support::first(receipt, "text"),
            "04.05.26 10:00:00 EXT Schlecht an 02212 nicht versendet Lieferant Zwei\\r\\n");
  fake().setWaitHook(nullptr);
}

}  // namespace
}  // namespace tool::sendqueue
