/*
 * Fills the service state from the INI settings. INIREAD reads the folders, the id, the print
 * timeout and the due dates. readPrinters then rebuilds the printer table and the nine-entry form
 * table and traces both. PATH is read first, so every later setting and every derived folder
 * follows the data folder it names.
 */
#include "service/ini_read.h"

#include <cstdio>

#include "base/xbase_number.h"
#include "platform/path/path.h"
#include "platform/print/printers.h"
#include "service/error.h"
#include "service/log.h"
#include "service/settings.h"

namespace service {
namespace {

using base::rightAligned;

// Uses the data folder current at the time of reading.
std::string picturePath(const ServiceState& state, const std::string& name) {
  return platform::path::join(state.dataFolder, "PIC", name);
}

// The pictures of form k from [FORMULAR] S<k>1 and S<k>2; empty when S<k>1 is not set.
FormPictures formOf(const ServiceState& state, int k) {
  const std::string digit = std::to_string(k);
  const std::string first = GETINI(state, "FORMULAR", "S" + digit + "1", "");
  if (first.empty()) {
    return {};
  }
  FormPictures form;
  form.firstPage = picturePath(state, first);
  // Later pages reuse the first page's picture unless S<k>2 is set; S41=nur.rpt alone gives
  // nur.rpt for both.
  form.laterPages = form.firstPage;
  const std::string later = GETINI(state, "FORMULAR", "S" + digit + "2", "");
  if (!later.empty()) {
    form.laterPages = picturePath(state, later);
  }
  return form;
}

void readPrinters(ServiceState& state) {
  // Cleared first, so reading again replaces the tables instead of adding to them.
  state.printers.clear();
  state.forms.clear();
  int position = 0;
  // Only traced, numbered from 1 in three columns ("Printer   1 Etiketten"). The names do not feed
  // the printer table.
  for (const std::string& name : platform::print::listPrinters()) {
    DEBBUCH(state, "Printer " + rightAligned(++position, 3) + " " + name);
  }
  // DMC, PAP and the other settings of n are read only when GDI<n> is set, so PAP5 without GDI5 is
  // ignored.
  for (int n = 1; n <= 9; ++n) {
    const std::string digit = std::to_string(n);
    const std::string printer = GETINI(state, "DRUCKER", "GDI" + digit, "");
    if (!printer.empty()) {
      PrinterEntry entry;
      entry.code = "GDI" + digit;
      entry.printer = printer;
      // A number of 0 leaves the field at its default.
      auto take = [](int value, int& field) {
        if (value != 0) {
          field = value;
        }
      };
      take(GETINI(state, "DRUCKER", "DMC" + digit, 0), entry.colourMode);
      take(GETINI(state, "DRUCKER", "PAP" + digit, 0), entry.paper);
      take(GETINI(state, "DRUCKER", "POS" + digit, 0), entry.column);
      take(GETINI(state, "DRUCKER", "BIN" + digit, 0), entry.bin);
      take(GETINI(state, "DRUCKER", "KOP" + digit, 0), entry.copyBin);
      take(GETINI(state, "DRUCKER", "MTO" + digit, 0), entry.originalMediaType);
      take(GETINI(state, "DRUCKER", "MTK" + digit, 0), entry.copyMediaType);
      const int form = GETINI(state, "DRUCKER", "FRM" + digit, 0);
      // An FRM outside 1..9 leaves the entry without pictures. The entry gets its own FormPictures
      // from formOf, apart from state.forms.
      if (form >= 1 && form <= 9) {
        entry.formPictures = formOf(state, form);
      }
      DEBBUCH(state, printerTrace(entry));
      state.printers.push_back(std::move(entry));
    }
    // Every n appends, empty or not, so forms always holds nine entries, with form k at index k-1.
    FormPictures form = formOf(state, n);
    if (!form.empty()) {
      DEBBUCH(state, "FRM" + digit + rightAligned(form.pictureCount(), 10));
    }
    state.forms.push_back(std::move(form));
  }
}

}  // namespace

// Office PS with paper 1 and two pictures gives "GDI1|Office PS|         1|         2|".
std::string printerTrace(const PrinterEntry& entry) {
  return entry.code + "|" + entry.printer + "|" + rightAligned(entry.paper, 10) + "|" +
         rightAligned(entry.formPictures.pictureCount(), 10) + "|";
}

void INIREAD(ServiceState& state) {
  CallFrame frame("INIREAD");
  // Read first: the settings that follow come from the INI of the folder PATH names (IDNR 0042
  // from there, not 1111).
  state.dataFolder = GETINI(state, "SYSTEM", "PATH", state.dataFolder);
  state.dat1 = GETINI(state, "SYSTEM", "DAT1", state.dat1);
  state.dat2 = GETINI(state, "SYSTEM", "DAT2", state.dat2);
  // The default is derived from the possibly new data folder, as is <data>/dat for the journal
  // below.
  state.scanFolder = GETINI(state, "SYSTEM", "SCAN", platform::path::join(state.dataFolder, "tmp"));
  state.installationId = GETINI(state, "SYSTEM", "IDNR", "0000");
  // An unset or unreadable date (UPSW=kaputt in the tests) becomes an empty Date; only the error
  // date defaults to today.
  state.rateDate = GETINI(state, "SYSTEM", "KURS", base::Date());
  state.trackingDate = GETINI(state, "SYSTEM", "UPSW", base::Date());
  state.printTimeout = GETINI(state, "SYSTEM", "DOUT", 0);

  state.portalDate = GETINI(state, "INTERNET", "DATE", base::Date());
  state.journalFolder = GETINI(state, "BACKUP", "DATA", platform::path::join(state.dataFolder, "dat"));
  state.backupDate = GETINI(state, "BACKUP", "DATE", base::Date());
  state.gfkDate = GETINI(state, "GFK", "DATE", base::Date());
  state.readingDate = GETINI(state, "MELDUNG", "DATE", base::Date());
  state.priceDate = GETINI(state, "PREISE", "DATE", base::Date());
  state.copDate = GETINI(state, "COP", "DATE", base::Date());
  state.errorDate = GETINI(state, "ERROR", "DATE", state.today());
  state.otherDate = GETINI(state, "SONSTIGE", "DATE", base::Date());

  // Last, so picture paths use the final data folder.
  readPrinters(state);
}

}  // namespace service
