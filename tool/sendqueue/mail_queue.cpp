// Job "003": the queued mails of the send journal. Type 2 carries its text in the memo, which goes out
// as a rendered PDF attachment under a body from a template; type 4 is a whole message body that the
// service stored as <idnr8>.eml.
#include <map>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/codepage.h"
#include "base/xbase_number.h"
#include "platform/dbf/value.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "tool/convert.h"
#include "tool/logs.h"
#include "tool/office_table.h"
#include "tool/run_settings.h"
#include "tool/sendqueue/journal.h"
#include "tool/sendqueue/mail_session.h"
#include "tool/sendqueue/sendqueue.h"
#include "tool/settings_file.h"
#include "tool/tables.h"
#include "tool/tool_paths.h"

namespace tool::sendqueue {

using platform::dbf::Table;

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string formDigit(const Table& buch) { return std::to_string(static_cast<int>(buch.getNumber("FORM")) % 10); }

// The templates of one run, by form digit: read once, not looked up anew for every mail.
using Templates = std::map<std::string, std::string>;

// mail<form>.txt in the folder pic, else mail.txt; a missing template is an empty text.
const std::string& mailTemplate(const Table& buch, Templates& templates) {
  const std::string digit = formDigit(buch);
  if (const auto known = templates.find(digit); known != templates.end()) return known->second;
  const std::string pic = runSettings().CPATH + "/pic/";
  const std::string own = toolPath(pic + "mail" + digit + ".txt");
  std::string text = platform::path::exists(own) ? FILE2STR(own) : FILE2STR(toolPath(pic + "mail.txt"));
  return templates.emplace(digit, std::move(text)).first->second;
}

std::string senderOf(const Table& buch, const std::vector<UserAddress>& users) {
  const std::string digit = formDigit(buch);
  const std::string formSender = GETINI("MAIL", "FROM" + digit, "");
  if (!formSender.empty()) return formSender;
  if (buch.fieldIndex("USER") >= 0) {
    const long user = base::clampToLong(fieldNumber(buch, "USER"));
    if (user > 0) {
      for (const UserAddress& u : users) {
        if (u.user == user) return base::trimBlanks(u.address);
      }
    }
  }
  return GETINI("MAIL", "FROM", "");
}

// A blind copy, when its setting names one.
void addCopy(net::EMAIL& mail, const std::string& copy) {
  if (!copy.empty()) mail.AddBc(copy);
}

// The text of a service information, ready to go out as the message's prepared tail.
std::string serviceInformationBody(const Table& buch) {
  std::string body = field(buch, "MEMO");
  if (!contains(body, "\r\n")) body = base::replaceAll(body, "\n", "\r\n");
  std::erase(body, '\f');
  return base::cp850ToCp1252(body);
}

// Works one locked mail entry and moves it to 8 or 9.
void workMail(Table& buch, const std::vector<UserAddress>& users, Templates& templates, MailSession& session) {
  const int type = entryType(buch);
  const std::string info = field(buch, "INFO");
  const std::string addr = field(buch, "ADDR");
  const int test = runSettings().NTEST;
  net::EMAIL& mail = session.mail();
  bool sent = false;
  std::string reason;  // why it was not sent, when it was not
  std::string pdf;
  std::string storedBody;

  if (type == kMailQueued && info.starts_with("Serviceinformation")) {
    mail.Clear();
    mail.SetDebug(test > 0);
    mail.SetFrom(GETINI("MAIL", "FROM", ""));
    mail.SetSubject(info);
    mail.SetMail(serviceInformationBody(buch));
    mail.AddTo(addr);
    addCopy(mail, GETINI("MAIL", "COPY", ""));
    sent = mail.Send();
  } else if (type == kMailQueued) {
    const std::string sender = senderOf(buch, users);
    const std::string body = base::replaceAll(mailTemplate(buch, templates), "BTR", base::cp850ToCp1252(info)) + "\r\n";
    pdf = MAKEPDF(buch);
    if (pdf.empty() || !platform::path::exists(pdf)) {
      DEBBUCH("ERROR PDF " + pdf);
      reason = "PDF nicht erstellt";
      pdf.clear();
    } else {
      DEBBUCH(pdf);
      mail.Clear();
      mail.SetDebug(test > 0);
      const std::string meterSender = GETINI("MELDUNG", "FROM", "");
      if (!meterSender.empty() && contains(base::lowerAscii(info), "standsmeldung")) {
        mail.SetFrom(meterSender);
        addCopy(mail, GETINI("MELDUNG", "COPY", ""));
      } else {
        mail.SetFrom(sender);
        addCopy(mail, GETINI("MAIL", "COPY", ""));
      }
      mail.SetSubject(info);
      mail.SetData(body);
      mail.AddTo(addr);
      mail.AddAttach(pdf);
      sent = mail.Send();
    }
  } else {
    storedBody = toolPath(runSettings().CPATH + "/dat/" + idnr8(buch) + ".eml");
    const std::string content = FILE2STR(storedBody);
    if (content.empty()) {
      DEBBUCH("ERROR EML " + storedBody);
      reason = "Nachrichtentext fehlt";
    } else {
      DEBBUCH(storedBody);
      mail.Clear();
      mail.SetDebug(test > 0);
      mail.SetFrom(GETINI("MAIL", "FROM", ""));
      mail.SetSubject(info);
      mail.SetMail(content);
      mail.AddTo(addr);
      addCopy(mail, GETINI("MAIL", "COPY", ""));
      sent = mail.Send();
    }
  }

  if (!sent && reason.empty()) {
    reason = mail.cHost.empty() ? "[MAIL] HOST fehlt" : mail.cError;
  }
  LOGBUCH(withReason("Mail " + info + " an " + addr + (sent ? " versendet" : " nicht versendet"), sent ? "" : reason));
  setType(buch, sent ? kSent : kFailed);
  if (type == kMailQueued) {
    SAVERET(buch, session);
    if (!pdf.empty() && test <= 1) platform::file::removeFile(pdf);
  } else if (sent) {
    // A mail that failed keeps its body, so that it can still be sent by hand.
    platform::file::removeFile(storedBody);
  }
}

}  // namespace

std::vector<UserAddress> USERMAIL() {
  std::vector<UserAddress> users;
  const OfficeTable us("US1000", {}, 0);
  if (!us.ok()) return users;
  Table& table = *us;
  for (table.goTop(); !table.eof(); table.skip()) {
    const std::string address = table.getString("US13");
    if (!contains(address, "@")) continue;
    users.push_back({base::clampToLong(fieldNumber(table, "US04")), base::trimBlanks(address)});
  }
  return users;
}

void SENDEML() { SENDEML(net::kMailSessionMs); }

void SENDEML(int mailDeadlineMs, int mailWaitMs) {
  MailSession session(mailDeadlineMs, mailWaitMs);
  session.mail();
  const std::vector<UserAddress> users = USERMAIL();
  Templates templates;
  DEBBUCH("SendEml start");
  {
    const auto journals = openJournals();
    WalkRules rules;
    rules.types = {kMailQueued, kMailQueuedStored};
    rules.limit = 10;
    rules.beforeType = [&session] {
      if (!session.mail().lLogin) session.mail().Login();
    };
    queueWalk(journals, rules, [&](Journal& journal) { workMail(journal.table(), users, templates, session); });
  }
  DEBBUCH("SendEml stop");
}

}  // namespace tool::sendqueue
