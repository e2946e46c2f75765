// The archive bar-code table barcode.dbf and the archive request of the tool.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/codepage.h"
#include "platform/dbf/dbf.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "service/archive_index.h"
#include "service/document_id.h"
#include "service/error.h"
#include "service/field_values.h"
#include "service/settings.h"

namespace service {
namespace {

using platform::dbf::DbfError;
using platform::dbf::FieldDef;
using platform::dbf::Table;

// The layout of barcode.dbf as createBarcodeTable makes it, with the amounts to two decimals. INFO
// and TEXT are memo fields, which is why the table is created with an FPT memo file.
const std::vector<FieldDef> kBarcodeFields = {
    {"CODE", 'C', 10, 0, 0},    {"R_KDNR", 'N', 7, 0, 0},   {"R_NAME1", 'C', 30, 0, 0}, {"R_NAME2", 'C', 30, 0, 0},
    {"R_STR", 'C', 30, 0, 0},   {"R_PLZ", 'C', 5, 0, 0},    {"R_ORT", 'C', 30, 0, 0},   {"L_KDNR", 'N', 7, 0, 0},
    {"L_NAME1", 'C', 30, 0, 0}, {"L_NAME2", 'C', 30, 0, 0}, {"L_STR", 'C', 30, 0, 0},   {"L_PLZ", 'C', 5, 0, 0},
    {"L_ORT", 'C', 30, 0, 0},   {"DATE", 'D', 8, 0, 0},     {"AUNR", 'N', 7, 0, 0},     {"RENR", 'N', 7, 0, 0},
    {"PERSON", 'C', 20, 0, 0},  {"NETTO", 'N', 10, 2, 0},   {"MWST", 'N', 10, 2, 0},    {"BRUTTO", 'N', 10, 2, 0},
    {"INFO", 'M', 10, 0, 0},    {"TEXT", 'M', 10, 0, 0},    {"PROJEKT", 'C', 10, 0, 0},
};

// The index tag that recordOf orders by to find a document's record by its CODE.
constexpr std::string_view kCodeTag = "code";

// An open or create failure of barcode.dbf is no reason to stop the service: the print goes on
// without its bar-code record. Open failures are reported as the error handler reports them.
bool recoverable(const DbfError& e) {
  // Only an open failure is reported through MYERROR. A create failure is recoverable without a
  // report, and callers rethrow any other error.
  if (e.genCode() == platform::dbf::kEgOpen) {
    MYERROR({e.genCode(), e.description(), e.file(), "", e.subCode(), true});
    return true;
  }
  return e.genCode() == platform::dbf::kEgCreate;
}

// Makes the folder, the table and its code tag. The error of create_directories is not checked.
// The new table is reopened exclusively, with structuralIndex off, only to add the tag and is
// closed again, so recordOf later opens it like any existing table. The result is false only for a
// recoverable failure.
bool createBarcodeTable(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(platform::path::folderOf(path), error);
  try {
    platform::dbf::CreateOptions options;
    options.memo = platform::dbf::MemoKind::kFpt;
    Table::create(path, kBarcodeFields, options);
    platform::dbf::OpenOptions open;
    open.shared = false;
    open.structuralIndex = false;
    std::unique_ptr<Table> table = Table::open(path, open);
    table->createTag(kCodeTag, "CODE");
    table->close();
  } catch (const DbfError& e) {
    if (!recoverable(e)) {
      throw;
    }
    return false;
  }
  return true;
}

// The record of the document in barcode.dbf, appended or locked; nothing when the table cannot be
// opened or the record is locked elsewhere (the tool passing it on just now).
std::unique_ptr<Table> recordOf(const std::string& path, const std::string& code) {
  // On success the caller owns the open table positioned on the document's record, with that
  // record locked or newly appended; closeRecord must end it.
  std::unique_ptr<Table> table;
  try {
    table = Table::open(path);
  } catch (const DbfError& e) {
    if (!recoverable(e)) {
      throw;
    }
    return nullptr;
  }
  // Without the code tag no record can be found, so nothing is written.
  if (!table->setOrder(kCodeTag)) {
    return nullptr;
  }
  // A seek can land on a neighbouring key, so the found CODE is trimmed on the right and compared
  // exactly. Only an exact match is rewritten in place; anything else gets a new record.
  if (table->seek(code) && base::trimBlanksRight(table->getString("CODE")) == code) {
    if (!table->rlock()) {
      return nullptr;
    }
  } else {
    try {
      // Failing to get the append lock is reported and treated like a held record; any other error
      // is rethrown.
      table->appendBlank();
    } catch (const DbfError& e) {
      if (e.genCode() != platform::dbf::kEgAppendLock) {
        throw;
      }
      MYERROR({e.genCode(), e.description(), e.file(), "", e.subCode(), true});
      return nullptr;
    }
    table->putString("CODE", code);
  }
  return table;
}

// A number too wide for its field stays as it was rather than stop the service.
void putNumber(Table& table, std::string_view field, double value) {
  try {
    table.putNumber(field, value);
  } catch (const DbfError& e) {
    if (e.genCode() != platform::dbf::kEgDataWidth) {
      throw;
    }
  }
}

// Every text written to barcode.dbf goes through OEM2DMS, so installations 0022 and 0082 get names
// in the Windows code page, such as 228 for the ä of Bäcker.
void putText(const ServiceState& state, Table& table, std::string_view field, const std::string& value) {
  table.putString(field, OEM2DMS(state, value));
}

// Name, street, postal code and town of a customer into the r_ or l_ fields.
void customerAddress(const ServiceState& state, Table& out, Table& customers, std::string_view side) {
  const std::string prefix(side);
  // The number already put into R_KDNR or L_KDNR picks the customer, so it must be written first,
  // and the caller orders the customer table by number. When the customer is missing, the address
  // fields keep whatever they held, which matters when a record is rewritten.
  if (!seekNumber(customers, out.getNumber(prefix + "KDNR"))) {
    return;
  }
  putText(state, out, prefix + "NAME1", fieldText(customers, "KS07"));
  putText(state, out, prefix + "NAME2", fieldText(customers, "KS08"));
  putText(state, out, prefix + "STR", fieldText(customers, "KS09"));
  putText(state, out, prefix + "PLZ", fieldText(customers, "KS11"));
  putText(state, out, prefix + "ORT", fieldText(customers, "KS12"));
}

// The record is committed while still locked, then unlocked and closed; every successful save ends
// here.
void closeRecord(Table& table) {
  table.commit();
  table.unlock();
  table.close();
}

// Any office table failing to open gives false with nothing written. A document missing from
// as1000 gives true, also with nothing written. as1000 is searched by the document number under
// order 5.
bool saveSales(ServiceState& state, const DocumentId& id, const std::string& path) {
  TableScope documents(state, "as1000");
  TableScope lines(state, "ap1000");
  TableScope customers(state, "ks1000");
  if (!documents.open() || !lines.open() || !customers.open()) {
    return false;
  }
  Table& as = documents.table();
  as.setOrder(5);
  if (!seekNumber(as, static_cast<double>(id.number))) {
    return true;
  }
  std::unique_ptr<Table> out = recordOf(path, id.text);
  if (!out) {
    return false;
  }
  putNumber(*out, "AUNR", fieldNumber(as, "AS04"));
  putNumber(*out, "RENR", fieldNumber(as, "AS05"));
  putNumber(*out, "R_KDNR", fieldNumber(as, "AS06"));
  putText(state, *out, "R_NAME1", fieldText(as, "AS07"));
  putNumber(*out, "L_KDNR", fieldNumber(as, "AS08"));
  putText(state, *out, "L_NAME1", fieldText(as, "AS09"));
  // Type 4 is dated by AS12, types 5 and 6 by AS13, and every other sales type by AS11; invoice
  // 1050001234 (type 5) thus gets 20260305.
  const char* dateField = id.type == 4 ? "AS12" : (id.type == 5 || id.type == 6) ? "AS13" : "AS11";
  out->putDate("DATE", fieldDate(as, dateField).julian());
  putText(state, *out, "PERSON", fieldText(as, "AS25"));
  const double net = fieldNumber(as, "AS22");
  const double gross = fieldNumber(as, "AS23");
  putNumber(*out, "NETTO", net);
  putNumber(*out, "BRUTTO", gross);
  // VAT is derived rather than read: gross 119 minus net 100 gives 19.00.
  putNumber(*out, "MWST", gross - net);
  Table& ks = customers.table();
  ks.setOrder(1);
  customerAddress(state, *out, ks, "R_");
  customerAddress(state, *out, ks, "L_");
  // The article numbers and texts of the document's lines that have a quantity. The office keys a
  // line by the document number in seven digits with leading zeros, "-00" and the line's number, so
  // the document's lines are those whose key begins with the first two.
  Table& ap = lines.table();
  ap.setOrder(1);
  char key[32];
  std::snprintf(key, sizeof key, "%07ld-00", id.number);
  std::string articles;
  std::string texts;
  for (bool found = ap.seek(std::string_view(key)); found && !ap.eof(); ap.skip()) {
    platform::thread::checkKilled();
    if (!fieldText(ap, "AP04").starts_with(key)) {
      break;
    }
    // Only lines whose AP07 is above zero count, so the text line with 0 is skipped. Articles and
    // texts are each joined by commas in key order, giving A-100,T-200 and Papier A4,Toner.
    if (fieldNumber(ap, "AP07") > 0) {
      articles += (articles.empty() ? "" : ",") + base::trimBlanks(fieldText(ap, "AP08"));
      texts += (texts.empty() ? "" : ",") + base::trimBlanks(fieldText(ap, "AP09"));
    }
  }
  // INFO and TEXT are written only when some line counted, so a rewrite that finds no articles
  // keeps the old memos.
  if (!articles.empty()) {
    putText(state, *out, "INFO", articles);
    putText(state, *out, "TEXT", texts);
  }
  closeRecord(*out);
  return true;
}

// Follows saveSales: the office tables are opened first, a repair missing from ra1000 under order
// 5 gives true, and a held record gives false.
bool saveService(ServiceState& state, const DocumentId& id, const std::string& path) {
  TableScope repairs(state, "ra1000");
  TableScope devices(state, "ts1000");
  TableScope customers(state, "ks1000");
  if (!repairs.open() || !devices.open() || !customers.open()) {
    return false;
  }
  Table& ra = repairs.table();
  ra.setOrder(5);
  if (!seekNumber(ra, static_cast<double>(id.number))) {
    return true;
  }
  std::unique_ptr<Table> out = recordOf(path, id.text);
  if (!out) {
    return false;
  }
  putNumber(*out, "AUNR", fieldNumber(ra, "RA04"));
  out->putDate("DATE", fieldDate(ra, "RA10").julian());
  const double technician = fieldNumber(ra, "RA15");
  // The technician number is padded to three digits and joined to RA16, so 7 and Technik give
  // 007-Technik. Without a technician, PERSON is not touched.
  if (technician > 0) {
    char number[32];
    std::snprintf(number, sizeof number, "%03lld", static_cast<long long>(technician));
    putText(state, *out, "PERSON",
            std::string(number) + "-" + std::string(base::trimBlanksRight(fieldText(ra, "RA16"))));
  }
  Table& ts = devices.table();
  ts.setOrder(1);
  // The device key is RA05's text followed by RA06 as a whole number. Customers and INFO come only
  // from a found device: R_KDNR is TS07, L_KDNR is TS08, and INFO joins TS04, TS12 and TS13, as in
  // 4711,Modell X,SN123.
  if (ts.seek(fieldText(ra, "RA05") + wholeNumber(fieldNumber(ra, "RA06")))) {
    putNumber(*out, "R_KDNR", fieldNumber(ts, "TS07"));
    putNumber(*out, "L_KDNR", fieldNumber(ts, "TS08"));
    putText(state, *out, "INFO",
            wholeNumber(fieldNumber(ts, "TS04")) + "," + base::trimBlanks(fieldText(ts, "TS12")) + "," +
                base::trimBlanks(fieldText(ts, "TS13")));
    Table& ks = customers.table();
    ks.setOrder(1);
    customerAddress(state, *out, ks, "R_");
    customerAddress(state, *out, ks, "L_");
  }
  closeRecord(*out);
  return true;
}

}  // namespace

std::string barcodeTablePath(const ServiceState& state) {
  // A [BARCODE] PATH entry takes the place of <dataFolder>/dms.
  const std::string folder = GETINI(state, "BARCODE", "PATH", platform::path::join(state.dataFolder, "dms"));
  return platform::path::resolve(platform::path::join(folder, "barcode.dbf"));
}

std::string OEM2DMS(const ServiceState& state, std::string_view text) {
  if (state.installationId == "0022" || state.installationId == "0082") {
    return base::cp850ToCp1252(text);
  }
  // Every other installation gets the text unchanged.
  return std::string(text);
}

bool SAVEDMS(ServiceState& state, std::string_view documentId) {
  CallFrame frame("SAVEDMS");
  const std::optional<DocumentId> id = parseDocumentId(documentId);
  if (!id) {
    return false;
  }
  // Types 1 to 7 are sales documents and 8, 9, 14 and 15 are service documents. Any other type
  // returns true before a lock is taken or a file is touched.
  const bool sales = id->type >= 1 && id->type <= 7;
  const bool service = id->type == 8 || id->type == 9 || id->type == 14 || id->type == 15;
  if (!sales && !service) {
    return true;
  }
  // The lock is held from the existence check through the write, so two saves in this service
  // cannot both create barcode.dbf or both append a record for the same code.
  std::lock_guard guard(state.locks.journal);
  const std::string path = barcodeTablePath(state);
  if (!platform::path::exists(path) && !createBarcodeTable(path)) {
    return false;
  }
  // The selected work area is kept and selected again afterwards, because the saves open office
  // tables in work areas; a selection of 0 is not restored.
  platform::dbf::WorkAreas& areas = workAreas();
  const int selected = areas.selected();
  const bool saved = sales ? saveSales(state, *id, path) : saveService(state, *id, path);
  if (selected != 0) {
    areas.select(selected);
  }
  return saved;
}

void DMS2SQL(ServiceState& state, std::string_view documentId) {
  CallFrame frame("DMS2SQL");
  const std::optional<DocumentId> id = parseDocumentId(documentId);
  if (!id) {
    return;
  }
  // The file is named by the id, which parseDocumentId has already limited to ten digits. It holds
  // two CR LF lines: request 09 and the id.
  const std::string path = platform::path::resolve(platform::path::join(state.scanFolder, id->text + ".job"));
  // Written whole under a temporary name: the tool may look into the folder at any moment.
  platform::file::replace(path, "09\r\n" + id->text + "\r\n");
}

}  // namespace service
