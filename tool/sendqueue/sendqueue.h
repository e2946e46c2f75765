// The send queue: the tool's jobs that deliver the send journal. Faxes go by the route of [FAX] TYPE
// (0 ISDN over CAPI, 1 the DIVAFAX program, 2 any outside fax program through the fax folder), mails
// over SMTP; every finished entry is acknowledged by a return file or a receipt mail. Entries are
// rendered to PDF and faxes converted with Ghostscript on the way.
//
//   SENDFAX  job "002"   NOCAPI  job "002" without a route   SENDEML  job "003"
//   SENDEXT  job "018"   EMPFEXT job "019"
//
// Functions that work on "the current entry" take the journal table standing on it, locked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/table.h"

namespace tool::sendqueue {

class MailSession;

// --- jobs ---
void SENDFAX();
void NOCAPI();
void SENDEML();
// SENDEML with the time each session with the mail server may take, and the time-out of each of its
// reads when above 0 (tests shorten both).
void SENDEML(int mailDeadlineMs, int mailWaitMs = 0);
void SENDEXT();
void EMPFEXT();

// --- rendering (output <data>/dat/<idnr8>.pdf; the callers test whether it exists) ---
std::string MAKEPDF(platform::dbf::Table& buch);

// --- fax images (Ghostscript) ---
// The converted file of a PDF or PostScript file: only the extension changes.
std::string convertedFile(std::string_view input, std::string_view extension);
bool MAKESFF(std::string_view input);
bool MAKETIF(std::string_view input);
// MAKETIF on route 2, else MAKESFF.
bool AUTOTYP(std::string_view pdf);

// --- hand-over to outside fax programs (the current entry) ---
bool DIVASENDFAX(platform::dbf::Table& buch, std::string_view file, std::string_view number, std::string_view subject);
bool OPENSENDFAX(platform::dbf::Table& buch, std::string_view file, std::string_view number, std::string_view subject);
bool DIVADELEFAX(platform::dbf::Table& buch);
bool OPENDELEFAX(platform::dbf::Table& buch);
bool OPENTESTFAX(platform::dbf::Table& buch);
// The reset marker of route 1: DIVAFAX/DIVAFAX.OFF two folders above the program's folder.
std::string divaResetMarker();

// --- receipts ---
// The four lines of a return file, each ended by CR LF.
std::string returnFileText(bool sent, std::string_view subject);
// The receipt of the current entry (type 8 or 9) as [QUITTUNG] TYPE selects; true when a return file
// was written. Receipt mails go through the job's mail session.
bool SAVERET(platform::dbf::Table& buch, MailSession& mail);
// The receipt mail of the current entry; mode 2: every outcome, above 2: failures only. False only
// when the send failed.
bool MAILRET(platform::dbf::Table& buch, int mode, MailSession& mail);

// --- mail ---
struct UserAddress {
  long user = 0;
  std::string address;
};
// The users of US1000 with an address (US13 holding "@"), in record order.
std::vector<UserAddress> USERMAIL();

}  // namespace tool::sendqueue
