// What the two reading-mail functions share: the mail object with the [MAIL] server settings, the
// sender, the mail text with its salutation, the sheet's path and the customer entry in ZM1000.
#pragma once

#include <string>
#include <string_view>

#include "net/email.h"

namespace tool::meters {

// Logs in while the object is not logged in, switches its trace by [SYSTEM] TEST and clears the message.
void startMessage(net::EMAIL& mail);

// [MELDUNG] FROM, else [MAIL] FROM.
std::string senderAddress();

// xls/meldung.txt (Windows code page), or the built-in text when it is missing or empty.
std::string mailTemplate();
// The text with "&ANREDE" replaced by the salutation.
std::string mailText(const std::string& text, std::string_view salutation);

// <PATH>/xls/<name> as it lies on disk.
std::string xlsFile(std::string_view name);
// xls/k<nnnnnnn>.xls.
std::string sheetPath(double customer);

}  // namespace tool::meters
