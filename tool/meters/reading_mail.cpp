/*
 * Helpers shared by both reading-mail senders. They prepare the mail object, choose the sender
 * address and take the body text from xls/meldung.txt or a built-in fallback. Sheet paths are
 * built under the run's CPATH folder.
 */
#include "tool/meters/reading_mail.h"

#include "common/file_text.h"
#include "tool/meters/meter_rules.h"
#include "tool/run_settings.h"
#include "tool/settings_file.h"
#include "tool/tool_paths.h"

namespace tool::meters {

void startMessage(net::EMAIL& mail) {
  if (!mail.lLogin) mail.Login();
  mail.SetDebug(runSettings().NTEST > 0);
  mail.Clear();
}

std::string senderAddress() {
  const std::string sender = GETINI("MELDUNG", "FROM", "");
  // An empty [MELDUNG] FROM counts as unset, so the [MAIL] sender is used instead.
  return sender.empty() ? GETINI("MAIL", "FROM", "") : sender;
}

std::string mailTemplate() {
  std::string text = common::FILETOSTR(xlsFile("meldung.txt"));
  if (!text.empty()) return text;
  return "&ANREDE,\r\n"
         " \r\n"
         "anbei erhalten Sie als Anlage Ihre Z\xe4hlerstandsmeldung.\r\n"
         "Bitte senden Sie Ihre ausgef\xfcllte XLS-Tabelle als Anlage  \r\n"
         "bis zum Monatsende per Mail zur\xfc"
         "ck.\r\n"
         " \r\n"
         "Mit freundlichen Gr\xfc\xdf"
         "en\r\n"
         " \r\n";
}

std::string mailText(const std::string& text, std::string_view salutation) {
  std::string out = text;
  constexpr std::string_view kPlaceholder = "&ANREDE";
  // The search resumes after the inserted salutation, so a salutation that itself contains
  // "&ANREDE" is not replaced again and the loop still ends.
  for (size_t at = out.find(kPlaceholder); at != std::string::npos;
       at = out.find(kPlaceholder, at + salutation.size())) {
    out.replace(at, kPlaceholder.size(), salutation);
  }
  return out;
}

std::string xlsFile(std::string_view name) { return toolPath(runSettings().CPATH + "/xls/" + std::string(name)); }

std::string sheetPath(double customer) { return xlsFile("k" + customerDigits(customer) + ".xls"); }

}  // namespace tool::meters
