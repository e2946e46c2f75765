// Job "002": the queued faxes of the send journal (types 1, then 3) by the route of [FAX] TYPE, and
// NOCAPI for a run whose route is missing.
#include <chrono>
#include <string>

#include "base/ascii.h"
#include "base/date.h"
#include "base/xbase_number.h"
#include "fax/fax.h"
#include "platform/clock/clock.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "tool/logs.h"
#include "tool/run_settings.h"
#include "tool/sendqueue/journal.h"
#include "tool/sendqueue/mail_session.h"
#include "tool/sendqueue/sendqueue.h"
#include "tool/settings_file.h"
#include "tool/tool_paths.h"

namespace tool::sendqueue {

using platform::dbf::Table;

namespace {

enum class Route { kIsdn, kDivaFax, kFolder };

Route route() {
  switch (runSettings().NCAPI) {
    case 1: return Route::kDivaFax;
    case 2: return Route::kFolder;
    default: return Route::kIsdn;
  }
}

// The pause after an ISDN attempt that did not get through.
constexpr std::chrono::seconds kRetryPause{30};
// How long a hand-over to DIVAFAX may wait for its receipt before the program is asked to reset.
constexpr int kDivaTimeout = 600;

// The sender name of an ISDN fax, exactly 30 characters.
std::string headline(const Table& buch) {
  std::string name = field(buch, "NAME");
  if (name.empty() || field(buch, "PORT") == "EXT") name = GETINI("SYSTEM", "NAME", "");
  name.resize(30, ' ');
  return name;
}

// Route 1: the first hand-over still with DIVAFAX; when it waited too long, a reset is asked for, and
// a reset that was not taken up withdraws it.
void divaTimeout(const std::vector<std::unique_ptr<Journal>>& journals, MailSession& mail) {
  for (const std::unique_ptr<Journal>& journal : journals) {
    Table& buch = journal->table();
    if (!journal->first(kWithOutsideFax)) continue;
    if (waitedLonger(buch, kDivaTimeout) && DIVADELEFAX(buch) && lockEntry(buch, kWithOutsideFax)) {
      logFaxLine(buch, " nicht versendet Timeout");
      setType(buch, kFailed);
      SAVERET(buch, mail);
      unlockEntry(buch);
    }
    return;
  }
}

// Route 0: up to [FAX] ZAHL attempts over ISDN with the document. Answers "" when it was sent, else
// why the last attempt did not get through.
std::string sendIsdn(const Table& buch, const std::string& document) {
  const std::string number = GETINI("FAX", "NAMT", "") + field(buch, "ADDR");
  const std::string sender = headline(buch);
  const std::string stationId = GETINI("FAX", "IDNR", "");
  const int attempts = GETINI("FAX", "ZAHL", 1);
  const bool trace = runSettings().NTEST > 0;
  std::string failed;  // the call's failure text ("ERROR VERBINDUNG 0x3491"), with the network's reason
  const fax::StatusCallback status = [&](const std::string& text) {
    if (text.size() >= 5 && base::equalsNoCase(text.substr(0, 5), "ERROR")) failed = text;
    if (trace) DEBBUCH(text);
  };
  std::string reason = "kein Versuch, [FAX] ZAHL " + std::to_string(attempts);
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    DEBBUCH(document + " Pos " + base::rightAligned(attempt, 10));
    failed.clear();
    const int result = fax::HBCAPIFAX(document, number, sender, stationId, status);
    DEBBUCH(document + " Ret " + base::rightAligned(result, 10));
    if (result == fax::kFaxSent) return {};
    reason = fax::failureText(result, failed);
    platform::clock::processClock().sleepFor(kRetryPause);
  }
  return reason;
}

// reason: "" when the fax was sent, else why not.
void finishIsdn(Table& buch, const std::string& reason, MailSession& mail) {
  const bool sent = reason.empty();
  logFaxLine(buch, sent ? " versendet" : " nicht versendet", reason);
  setType(buch, sent ? kSent : kFailed);
  if (field(buch, "PORT") == "EXT") {
    // The outside component hears of failures only, by mail, whatever [QUITTUNG] TYPE says.
    if (!sent) MAILRET(buch, 2, mail);
  } else {
    SAVERET(buch, mail);
  }
}

// Works one locked fax entry by the route.
void workFax(Table& buch, Route via, MailSession& mail) {
  const std::string tmp = runSettings().CPATH + "/TMP/";
  const bool keepFiles = runSettings().NTEST > 1;
  std::string document;
  std::string leftover;  // what to tidy away when the entry fails before it is sent
  std::string failure;   // why there is no document
  if (via == Route::kIsdn && field(buch, "PORT") == "EXT") {
    document = toolPath(tmp + idnr8(buch) + ".SFF");
  } else {
    const std::string pdf = MAKEPDF(buch);
    if (pdf.empty() || !platform::path::exists(pdf)) {
      DEBBUCH("ERROR PDF " + pdf);
      failure = "PDF nicht erstellt";
    } else if (!AUTOTYP(pdf)) {
      DEBBUCH("ERROR SFF " + pdf);
      failure = "Umwandlung fehlgeschlagen";
      leftover = pdf;
    } else {
      document = convertedFile(pdf, via == Route::kFolder ? ".tif" : ".sff");
    }
  }

  if (via != Route::kIsdn) {
    const std::string number = field(buch, "ADDR");
    const std::string subject = field(buch, "INFO");
    const bool handedOver =
        !document.empty() && (via == Route::kDivaFax ? DIVASENDFAX(buch, document, number, subject)
                                                     : OPENSENDFAX(buch, document, number, subject));
    if (handedOver) {
      // The outside program's time runs from the hand-over, not from when the fax was queued: a fax
      // that waited (from last year, or for room with the program) would time out at once.
      stampNow(buch);
      setType(buch, kWithOutsideFax);
    } else {
      setType(buch, kFailed);
      SAVERET(buch, mail);
      if (!document.empty()) leftover = document;
    }
  } else {
    finishIsdn(buch, document.empty() ? failure : sendIsdn(buch, document), mail);
    if (!document.empty()) leftover = document;
  }
  if (!leftover.empty() && !keepFiles) platform::file::removeFile(leftover);
}

}  // namespace

void SENDFAX() {
  const Route via = route();
  MailSession mail;
  auto journals = openJournals();
  if (journals.empty()) return;
  if (via == Route::kFolder) {
    // The receipts first: they decide how many hand-overs may follow.
    journals.clear();
    EMPFEXT();
    journals = openJournals();
    if (journals.empty()) return;
  }
  WalkRules rules;
  rules.types = {kFaxQueued, kFaxQueuedLater};
  rules.limit = 10;
  if (via == Route::kDivaFax) {
    bool waiting = false;
    for (const auto& journal : journals) waiting = waiting || journal->has(kWithOutsideFax);
    if (waiting) {
      divaTimeout(journals, mail);
      return;
    }
    rules.onePerType = true;
  } else if (via == Route::kFolder) {
    for (const auto& journal : journals) rules.limit -= static_cast<int>(journal->entriesOf(kWithOutsideFax).size());
    if (rules.limit < 1) return;
  }
  queueWalk(journals, rules, [&](Journal& journal) { workFax(journal.table(), via, mail); });
}

void NOCAPI() {
  // Why the run has no route, as faxRouteReady found it.
  const char* reason = route() == Route::kDivaFax  ? "DIVAFAX fehlt"
                       : route() == Route::kFolder ? "Faxordner fehlt"
                                                   : "kein CAPI-Treiber";
  MailSession mail;
  const auto journals = openJournals();
  for (int type : {kFaxQueued, kFaxQueuedLater, kWithOutsideFax}) {
    for (const auto& journal : journals) {
      Table& buch = journal->table();
      uint32_t last = 0;
      bool stop = false;
      while (journal->first(type)) {
        if (buch.recno() == last || !lockEntry(buch, type)) {
          // Locked elsewhere: it stays for a later run.
          stop = true;
          break;
        }
        last = buch.recno();
        logFaxLine(buch, " nicht versendet", reason);
        setType(buch, kFailed);
        SAVERET(buch, mail);
        unlockEntry(buch);
      }
      if (stop) break;
    }
  }
}

}  // namespace tool::sendqueue
