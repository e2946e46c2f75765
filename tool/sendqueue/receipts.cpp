// Receipts of finished entries: the return file for the office application, or a receipt mail.
#include <string>

#include "base/ascii.h"
#include "base/codepage.h"
#include "base/date.h"
#include "platform/file/file.h"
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

// The name part of a return file: the first eight characters of the job file's name. A name that
// would lead out of the folder tmp gets no return file.
std::string returnFileName(const Table& buch) {
  const std::string name = base::trimBlanks(buch.getString("FILE").substr(0, 8));
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) return {};
  return name;
}

std::string receiptAddress() {
  const std::string from = GETINI("MAIL", "FROM", "");
  return GETINI("QUITTUNG", "MAIL", from);
}

}  // namespace

std::string returnFileText(bool sent, std::string_view subject) {
  std::string text = sent ? "1\r\n0\r\n0\r\n" : "1\r\n1\r\n0\r\n";
  text += subject;
  text += sent ? ",versendet\r\n" : ",nicht versendet\r\n";
  return text;
}

bool SAVERET(Table& buch, MailSession& mail) {
  const int mode = GETINI("QUITTUNG", "TYPE", 0);
  const bool sent = entryType(buch) == kSent;
  if (mode > 1) {
    MAILRET(buch, mode, mail);
    return false;
  }
  if (mode == 1 && sent) return false;
  const std::string name = returnFileName(buch);
  if (name.empty()) return false;
  const std::string file = toolPath(runSettings().CPATH + "/TMP/" + name + ".$$$");
  return platform::file::replace(file, returnFileText(sent, field(buch, "INFO")));
}

bool MAILRET(Table& buch, int mode, MailSession& session) {
  const int type = entryType(buch);
  if (mode != 2 && type != kFailed) return true;
  if (!session.login()) return false;

  const std::string subject = field(buch, "PORT") + " " + field(buch, "INFO") + " an " + field(buch, "ADDR") + " " +
                              (type == kSent ? "versendet" : "nicht versendet");
  std::string body =
      base::dtoc(base::Date::fromJulian(buch.getDate("DATE"))) + " " + field(buch, "TIME") + " " + subject;
  if (runSettings().NCAPI == 0 && field(buch, "PORT") == "EXT") {
    body += ' ';
    body += field(buch, "NAME");
  }

  const std::string address = receiptAddress();
  net::EMAIL& mail = session.mail();
  mail.Clear();
  mail.SetDebug(runSettings().NTEST > 0);
  mail.SetFrom(address);
  mail.AddTo(address);
  mail.SetSubject(subject);
  // The body leaves the system: Windows code page, as the mail's text part declares.
  mail.SetData(base::cp850ToCp1252(body));
  if (mail.Send()) return true;
  LOGBUCH(subject + " ohne Quittung");
  return false;
}

}  // namespace tool::sendqueue
