// XLSTEST, user request "07": a customer's existing reading sheet mailed once more to the dealer's own
// sender address, for checking. ZM1000 is only read.
#include <string>

#include "base/ascii.h"
#include "platform/path/path.h"
#include "tool/logs.h"
#include "tool/meters/meter_rules.h"
#include "tool/meters/meters.h"
#include "tool/meters/reading_mail.h"
#include "tool/portal/portal.h"
#include "tool/portal/portal_tables.h"
#include "tool/sendqueue/mail_session.h"

namespace tool::meters {

namespace {

struct Addressee {
  std::string salutation = "Sehr geehrter Vertragskunde";
  std::string address;
};

// From the customer's first entry in ZM1000 marked "X".
Addressee addresseeOf(double customer) {
  Addressee a;
  OfficeTable zm("ZM1000", {"ZM1001"}, 1);
  if (!zm.ok() || customer <= 0) return a;
  zm->setOrder(1);
  if (!portal::seekNumber(*zm, customer)) return a;
  for (; !zm->eof() && zm->getNumber("ZM04") == customer; zm->skip()) {
    if (zm->getString("ZM06").rfind('X', 0) != 0) continue;
    a.salutation = salutation(zm->getString("ZM07"));
    a.address = base::trimBlanks(zm->getString("ZM08"));
    break;
  }
  return a;
}

}  // namespace

bool XLSTEST(double customer) {
  CallerArea caller;
  const std::string sheet = sheetPath(customer);
  sendqueue::MailSession session;
  net::EMAIL& mail = session.mail();
  const std::string sender = senderAddress();
  DEBBUCH("XLS START");
  if (!platform::path::exists(sheet) || platform::path::isFolder(sheet)) {
    DEBBUCH("XLS ERROR" + sheet);
    return false;
  }
  const std::string text = mailTemplate();
  const Addressee addressee = addresseeOf(customer);
  startMessage(mail);
  mail.SetFrom(sender);
  mail.SetSubject("Zaehlerstandsmeldung an " + addressee.address);
  mail.SetData(mailText(text, addressee.salutation));
  mail.AddTo(sender);
  mail.AddAttach(sheet);
  const bool sent = mail.Send();
  DEBBUCH("XLS ENDE");
  return sent;
}

}  // namespace tool::meters
