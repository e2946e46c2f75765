/*
 * Parses a ten-digit id by position into flag, type and number, and maps type numbers to their
 * archive names.
 */
#include "service/document_id.h"

namespace service {

std::optional<DocumentId> parseDocumentId(std::string_view text) {
  // Length and digits are checked first, so stol always gets seven digits; for example,
  // "1050001234" gives flag 1, type 5 and number 1234.
  if (text.size() != 10) {
    return std::nullopt;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  DocumentId id;
  id.text = std::string(text);
  id.flag = text[0] - '0';
  id.type = (text[1] - '0') * 10 + (text[2] - '0');
  id.number = std::stol(id.text.substr(3));
  return id;
}

std::string documentTypeName(int type, bool costCentre) {
  switch (type) {
    case 1: return "Angebot";
    case 2: return "Auftrag";
    case 3: return "AB";
    case 4: return "Ausgangslieferschein";
    case 5: return costCentre ? "Kostenstellenrechnung" : "RechAus/Gutschrift";
    case 6: return "RechAus/Gutschrift";
    case 7: return "Storno";
    case 8: return "Reparaturauftrag";
    case 9: return "Materiallieferschein";
    case 10: return "Bestellung";
    case 12: return "Zugang";
    case 15: return "Geraeteabholschein";
  }
  // Types 0, 11, 13, 14 and anything above 15 have no name.
  return "";
}

}  // namespace service
