#include <cstdio>
#include <cstdlib>
#include <string>

#include "fax/fax.h"

namespace fax {
namespace {

// The reason at the end of a status text ("ERROR VERBINDUNG 0x3491"), 0 when there is none.
unsigned reasonOf(std::string_view text) {
  const std::size_t at = text.rfind(" 0x");
  if (at == std::string_view::npos || text.size() != at + 7) return 0;
  return static_cast<unsigned>(std::strtoul(std::string(text.substr(at + 3)).c_str(), nullptr, 16));
}

// The causes of a call that did not come up, as the network gives them (0x3480 + the Q.850 cause).
const char* causeText(unsigned reason) {
  switch (reason) {
    case 0x3491: return "besetzt";
    case 0x3492:
    case 0x3493: return "keine Antwort";
    case 0x3495: return "abgewiesen";
    case 0x3481:
    case 0x349C: return "Nummer ungueltig";
    case 0x34A2:
    case 0x34A9:
    case 0x34AA: return "Netz ueberlastet";
    default: return nullptr;
  }
}

std::string withReason(const char* text, unsigned reason) {
  if (reason == 0) return text;
  char hex[16];
  std::snprintf(hex, sizeof hex, " 0x%04X", reason);
  return text + std::string(hex);
}

}  // namespace

std::string failureText(int status, std::string_view failureStatusText) {
  const unsigned reason = reasonOf(failureStatusText);
  switch (status) {
    case kFaxSent: return {};
    case kRegisterRefused: return "kein CAPI-Controller";
    case kReleaseRefused: return "CAPI-Abmeldung gescheitert";
    case kFileError:
    case kReadError: return "Faxdatei nicht lesbar";
    case kConnectFailed: return "Anwahl nicht moeglich";
    case kNoConnection:
      if (const char* cause = causeText(reason)) return cause;
      return withReason("keine Verbindung", reason);
    case kDataNotSent: return "Daten nicht gesendet";
    case kDisconnectFailed: return "Verbindungsabbau gescheitert";
    case kInvalidMessage: return "CAPI-Fehler";
    case kConnectionLost: return withReason("Verbindung abgebrochen", reason);
    default: return "Fehler " + std::to_string(status);
  }
}

}  // namespace fax
