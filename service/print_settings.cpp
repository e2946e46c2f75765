/*
 * Chooses a print job's printer settings from the fourth character of its destination code: '0'
 * reads an ini section, '1' to '9' take the printer table entry and let the user's own section
 * override it, 'A' picks one of three archive sections by [BARCODE] INFO, and 'Z' reads
 * [NEVADATA]. Every branch then gets the [DRUCKER] row correction for that character. Bar-code
 * settings come from [BARCODE], where comma lists pair document types with positions. DKORG and
 * originalsOf count a job's originals from dk1000 row 0, and only for installation "0080".
 */
#include "service/print_settings.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "platform/path/path.h"
#include "service/document_id.h"
#include "service/error.h"
#include "service/field_values.h"
#include "service/log.h"
#include "service/settings.h"
#include "service/tables.h"

namespace service {
namespace {

// Keeps empty parts: "1,2," gives "1", "2" and "", and an empty text gives one empty part.
std::vector<std::string> splitCommas(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    parts.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) {
      return parts;
    }
    start = comma + 1;
  }
}

// Global form k (1 to 9), empty for any other number.
FormPictures globalForm(const ServiceState& state, int k) {
  // The size check keeps the index in range: with two forms loaded, k = 3 gives no pictures.
  if (k >= 1 && k <= 9 && static_cast<std::size_t>(k) <= state.forms.size()) {
    return state.forms[static_cast<std::size_t>(k - 1)];
  }
  return {};
}

// The first entry with the code wins; nullptr when none has it.
const PrinterEntry* entryOf(const ServiceState& state, std::string_view code) {
  for (const PrinterEntry& entry : state.printers) {
    if (entry.code == code) {
      return &entry;
    }
  }
  return nullptr;
}

// Unset keys fall back to paper 1 and bins 0, and FRM0 = 0 selects no form.
void sectionPrinter(ServiceState& state, PrintSettings& out, const std::string& section) {
  out.printer = GETINI(state, section, "GDI0");
  out.paper = GETINI(state, section, "PAP0", 1);
  out.bin = GETINI(state, section, "BIN0", 0);
  out.copyBin = GETINI(state, section, "KOP0", 0);
  out.forms = globalForm(state, GETINI(state, section, "FRM0", 0));
}

void tablePrinter(ServiceState& state, PrintSettings& out, const JobRecord& record, int n) {
  const std::string digit = std::to_string(n);
  const PrinterEntry* entry = entryOf(state, "GDI" + digit);
  // No table entry for GDI<n> leaves every setting at its default, so the printer stays "".
  if (entry == nullptr) {
    return;
  }
  out.printer = entry->printer;
  out.paper = entry->paper;
  out.column = entry->column;
  out.bin = entry->bin;
  out.copyBin = entry->copyBin;
  out.colourMode = entry->colourMode;
  out.originalMediaType = entry->originalMediaType;
  out.copyMediaType = entry->copyMediaType;
  out.followBin = GETINI(state, "DRUCKER", "FIN" + digit, 0);
  out.copyPrinter = GETINI(state, "DRUCKER", "PRN" + digit);
  // Form 1 is the entry's own picture set and 2 to 9 a global form, but only for entries that have
  // pictures.
  if (!entry->formPictures.empty() && record.form >= 1 && record.form <= 9) {
    out.forms = record.form == 1 ? entry->formPictures : globalForm(state, record.form);
  }
  // The user's own printer for this code, named by the section of the user number.
  const std::string user = platform::path::fileNameOf(record.file).substr(0, 3);
  // For "007R0001" the section is "007"; its GDI<n> replaces the printer, both bins and the column
  // (default: the entry's), while paper and colour mode stay the table's.
  if (!user.empty() && !GETINI(state, user, "GDI" + digit).empty()) {
    out.printer = GETINI(state, user, "GDI" + digit);
    out.bin = GETINI(state, user, "BIN" + digit, 0);
    out.copyBin = GETINI(state, user, "KOP" + digit, 0);
    out.column = GETINI(state, user, "POS" + digit, entry->column);
    out.userSection = user;
  }
}

// [DRUCKER] KOR<c> of the destination's fourth character.
double rowCorrection(const ServiceState& state, char code) {
  if (code >= '1' && code <= '9') {
    const std::string digit(1, code);
    return GETINI(state, "DRUCKER", "KOR" + digit, 0.0);
  }
  // Any other character, including '\0' for a destination shorter than four characters, gets no
  // correction.
  switch (code) {
    case '0': return GETINI(state, "DRUCKER", "KOR0", 0.0);
    case 'A': return GETINI(state, "DRUCKER", "KORA", 0.0);
    case 'Z': return GETINI(state, "DRUCKER", "KORZ", 0.0);
  }
  return 0;
}

}  // namespace

PrintSettings printSettings(ServiceState& state, const JobRecord& record) {
  PrintSettings out;
  out.title = record.subject;
  const std::string& destination = record.destination;
  // "GDI0 LAGER" gives code '0' and section "LAGER"; a bare "GDI0" falls back to [DRUCKER].
  const char code = destination.size() > 3 ? base::upperAscii(destination[3]) : '\0';
  if (code == '0') {
    std::string section = destination.size() > 5 ? base::trimBlanks(destination.substr(5)) : std::string();
    sectionPrinter(state, out, section.empty() ? "DRUCKER" : section);
  } else if (code >= '1' && code <= '9') {
    tablePrinter(state, out, record, code - '0');
  } else if (code == 'A') {
    // INFO 3 prints to [ARCHIV], 2 to [FENNWOLD], and any other value to [DUSKAR].
    switch (GETINI(state, "BARCODE", "INFO", 0)) {
      case 3:
        out.printer = GETINI(state, "ARCHIV", "PORT");
        out.forms = globalForm(state, GETINI(state, "ARCHIV", "FORM", 0));
        break;
      case 2:
        out.printer = GETINI(state, "FENNWOLD", "PORT");
        out.forms = globalForm(state, GETINI(state, "FENNWOLD", "FORM", 0));
        break;
      default:
        out.printer = GETINI(state, "DUSKAR", "PORT");
        out.forms = globalForm(state, GETINI(state, "DUSKAR", "FORM", 0));
        out.archiveText = true;  // only this archive reads the index text of the page
        break;
    }
    // The archive copy's title gets a DMS suffix after the subject.
    out.title += " f\x81r DMS";
  } else if (code == 'Z') {
    out.printer = GETINI(state, "NEVADATA", "PORT", "NevaDATA PDF");
    out.forms = globalForm(state, GETINI(state, "NEVADATA", "FORM", 0));
  }
  out.rowCorrection = rowCorrection(state, code);
  // A copy printer that is the printer itself prints no separate copies.
  if (base::trimBlanks(out.copyPrinter) == base::trimBlanks(out.printer)) {
    out.copyPrinter.clear();
  }
  return out;
}

bool BarcodeSettings::coversType(int type) const {
  // Type 0 is never covered, even when TYPE lists 0.
  if (type == 0) {
    return false;
  }
  for (int t : types) {
    if (t == type) {
      return true;
    }
  }
  return false;
}

BarcodeSettings barcodeSettings(const ServiceState& state, int documentType) {
  BarcodeSettings out;
  out.size = GETINI(state, "BARCODE", "SIZE", 0);
  out.code = GETINI(state, "BARCODE", "CODE", 0);
  out.info = GETINI(state, "BARCODE", "INFO", 0);
  const std::string typeText = GETINI(state, "BARCODE", "TYPE");
  const std::string xText = GETINI(state, "BARCODE", "XPOS");
  const std::string yText = GETINI(state, "BARCODE", "YPOS");
  if (!typeText.empty()) {
    for (const std::string& t : splitCommas(typeText)) {
      out.types.push_back(base::valInt(t));
    }
  }
  // Positions pair with types only when both XPOS and YPOS are lists; a single value applies to
  // every type.
  if (xText.find(',') != std::string::npos && yText.find(',') != std::string::npos) {
    // Positions paired with the types; the first pair, or the first of the document's type.
    const std::vector<std::string> xs = splitCommas(xText);
    const std::vector<std::string> ys = splitCommas(yText);
    const std::size_t pairs = std::min({out.types.size(), xs.size(), ys.size()});
    std::size_t chosen = 0;
    // TYPE=1,5 XPOS=10,20 YPOS=30,40 and type 5 give chosen 1, so x = 20 and y = 40; an unlisted
    // type takes the first pair.
    if (out.coversType(documentType)) {
      for (std::size_t i = 0; i < pairs; ++i) {
        if (out.types[i] == documentType) {
          chosen = i;
          break;
        }
      }
    }
    // With no complete pair (TYPE empty, say) the position stays 0, 0.
    if (chosen < pairs) {
      out.x = base::val(xs[chosen]);
      out.y = base::val(ys[chosen]);
    }
  } else {
    out.x = base::val(xText);
    out.y = base::val(yText);
  }
  return out;
}

int DKORG(ServiceState& state, int type) {
  CallFrame frame("DKORG");
  platform::dbf::WorkAreas& areas = workAreas();
  // Opening dk1000 may change the selected work area, so the earlier selection is put back
  // afterwards; 0 means none is restored.
  const int selected = areas.selected();
  int originals = 1;
  {
    TableScope counts(state, "dk1000");
    if (counts.open()) {
      platform::dbf::Table& dk = counts.table();
      char field[16];  // room for any int: a type from a job file is not bounded
      // Widened before adding 5: type 1 reads DK06 and type 7 reads DK12.
      std::snprintf(field, sizeof field, "DK%02ld", static_cast<long>(type) + 5);
      if (seekNumber(dk, 0)) {
        const double value = fieldNumber(dk, field);
        // A missing row or field, or a value of 1 or less, leaves one original.
        if (value > 1) {
          originals = static_cast<int>(value);
        }
      }
    }
  }
  if (selected != 0) {
    areas.select(selected);
  }
  return originals;
}

int originalsOf(ServiceState& state, const JobRecord& record) {
  const std::optional<DocumentId> id = parseDocumentId(record.documentId);
  const int type = id ? id->type : 0;
  // Other installations, unparsable ids and types outside 1 to 7 print one original.
  if (state.installationId != "0080" || type < 1 || type > 7) {
    return 1;
  }
  const int least = DKORG(state, type);
  // Copies 4 with at least 2 originals gives 4 - 2 + 1 = 3; copies at or below the least gives 1.
  return record.copies > least ? record.copies - least + 1 : 1;
}

}  // namespace service
