/*
 * Builds the index text of an archived document. DMSINFO parses the document id, picks a mandant
 * and table folders, and then calls the sales, service or purchase builder chosen by document
 * type. Each builder opens its tables through TableScope, seeks the document by number and appends
 * "@@tag:value@@ " items through IndexText. IndexText's add uses DMSTEST to start a new line once
 * the current one would pass kIndexLineWidth. A table that won't open, or a document that isn't
 * found, gives an empty string. DMSINFO puts back the work area that was selected before the call.
 */
#include "service/archive_index.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "common/office_folders.h"
#include "platform/path/path.h"
#include "service/document_id.h"
#include "service/error.h"
#include "service/field_values.h"
#include "service/settings.h"

namespace service {
namespace {

using platform::dbf::Table;

// Index text under construction: the optional prefix, the product item, then items by DMSTEST.
class IndexText {
 public:
  // The prefix is followed by one blank. The product item is appended directly, without DMSTEST,
  // so it always stays on the first line.
  explicit IndexText(const std::string& prefix) {
    if (!prefix.empty()) {
      text_ = prefix + " ";
    }
    text_ += "@@product:DMS@@ ";
  }
  void add(std::string_view tag, std::string_view value) {
    // DMSTEST only adds a line break before the item, so an item is never split across lines.
    text_ = DMSTEST(text_, "@@" + std::string(tag) + ":" + std::string(value) + "@@ ");
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

// Two name fields joined by one blank, or the first alone when the second is empty.
std::string joinedName(const Table& table, std::string_view first, std::string_view second) {
  const std::string a = fieldTrimmed(table, first);
  const std::string b = fieldTrimmed(table, second);
  // KS07 "Alpha" with KS08 "Tools" gives "Alpha Tools". An empty second field gives "Alpha" with
  // no trailing blank.
  return b.empty() ? a : a + " " + b;
}

// kdnr/kdname or rgkdnr/rgname of a customer: from the customer table when it has the number, else
// the document's own fields (only when otherwise is given).
void customerItems(IndexText& text, Table& customers, double number, std::string_view numberTag,
                   std::string_view nameTag, const std::optional<std::pair<std::string, std::string>>& otherwise) {
  // The customer record's fields win. Without a record, the document's own number and name are
  // used, and when no fallback is given nothing is added.
  if (seekNumber(customers, number)) {
    text.add(numberTag, fieldTrimmed(customers, "KS04"));
    text.add(nameTag, joinedName(customers, "KS07", "KS08"));
  } else if (otherwise) {
    text.add(numberTag, otherwise->first);
    text.add(nameTag, otherwise->second);
  }
}

// Stops at the first table that won't open, so one missing table makes the builder return empty.
bool allOpen(std::initializer_list<const TableScope*> scopes) {
  for (const TableScope* scope : scopes) {
    if (!scope->open()) {
      return false;
    }
  }
  return true;
}

std::string salesText(ServiceState& state, const DocumentId& id, const TableFolders& where, const std::string& mandant,
                      const std::string& prefix) {
  TableScope documents(state, "as1000", where);
  TableScope customers(state, "ks1000", where);
  TableScope orders(state, "aa1000", where);
  if (!allOpen({&documents, &customers, &orders})) {
    return {};
  }
  Table& as = documents.table();
  Table& ks = customers.table();
  Table& aa = orders.table();
  // seekNumber searches by the order set here, so both orders are set before any seek.
  as.setOrder(5);
  ks.setOrder(5);
  if (!seekNumber(as, static_cast<double>(id.number))) {
    return {};
  }
  IndexText text(prefix);
  text.add("mandant", mandant);
  text.add("doctype", documentTypeName(id.type, !fieldTrimmed(as, "AS36").empty()));
  text.add("aufnr", fieldTrimmed(as, "AS04"));
  customerItems(text, ks, fieldNumber(as, "AS08"), "kdnr", "kdname",
                std::make_pair(fieldTrimmed(as, "AS08"), fieldTrimmed(as, "AS09")));
  customerItems(text, ks, fieldNumber(as, "AS06"), "rgkdnr", "rgname",
                std::make_pair(fieldTrimmed(as, "AS06"), fieldTrimmed(as, "AS07")));
  // Types 1 to 3 take the date from AS11, type 4 from AS12, and higher types from AS13. The number
  // comes from AS04 up to type 4 and from AS05 after that, so type 5 uses AS13 and AS05.
  const char* dateField = id.type <= 3 ? "AS11" : id.type == 4 ? "AS12" : "AS13";
  const char* numberField = id.type <= 4 ? "AS04" : "AS05";
  text.add("beldatum", fieldDateText(as, dateField));
  text.add("belnr", fieldTrimmed(as, numberField));
  text.add("lsnr", fieldTrimmed(as, "AS04"));
  text.add("barcode", id.text);
  // aa1000 is searched in order 1 with the same document number. kdbestell is added only when that
  // record has a non-empty AA06.
  aa.setOrder(1);
  if (seekNumber(aa, static_cast<double>(id.number))) {
    const std::string ordered = fieldTrimmed(aa, "AA06");
    if (!ordered.empty()) {
      text.add("kdbestell", ordered);
    }
  }
  // Bit 0 of the id's flag becomes reversand "1" or "0".
  text.add("reversand", (id.flag & 1) != 0 ? "1" : "0");
  return text.take();
}

std::string serviceText(ServiceState& state, const DocumentId& id, const TableFolders& where,
                        const std::string& mandant, const std::string& prefix) {
  TableScope repairs(state, "ra1000", where);
  TableScope devices(state, "ts1000", where);
  TableScope customers(state, "ks1000", where);
  if (!allOpen({&repairs, &devices, &customers})) {
    return {};
  }
  Table& ra = repairs.table();
  Table& ts = devices.table();
  Table& ks = customers.table();
  ra.setOrder(5);
  ts.setOrder(5);
  ks.setOrder(5);
  if (!seekNumber(ra, static_cast<double>(id.number))) {
    return {};
  }
  IndexText text(prefix);
  text.add("mandant", mandant);
  text.add("doctype", documentTypeName(id.type));
  text.add("aufnr", fieldTrimmed(ra, "RA04"));
  // The device by its number as text; a key that merely begins with it is another device.
  const double device = fieldNumber(ra, "RA06");
  if (ts.seek(wholeNumber(device)) && fieldNumber(ts, "TS04") == device) {
    customerItems(text, ks, fieldNumber(ts, "TS08"), "kdnr", "kdname",
                  std::make_pair(fieldTrimmed(ts, "TS08"), fieldTrimmed(ts, "TS09")));
    // The invoice customer has no fallback, so rgkdnr and rgname are left out when TS07 isn't in
    // ks1000. When the device isn't found, both customer items are skipped.
    customerItems(text, ks, fieldNumber(ts, "TS07"), "rgkdnr", "rgname", std::nullopt);
  }
  text.add("beldatum", fieldDateText(ra, "RA10"));
  text.add("belnr", fieldTrimmed(ra, "RA04"));
  text.add("lsnr", fieldTrimmed(ra, "RA04"));
  text.add("barcode", id.text);
  text.add("tenr", fieldTrimmed(ra, "RA15"));
  return text.take();
}

// The number in the first seven characters of a text field, and the name from its ninth on.
struct NumberAndName {
  double number = 0;
  std::string name;
};

NumberAndName numberAndName(const Table& table, std::string_view field) {
  const std::string value = fieldText(table, field);
  NumberAndName out;
  // "   4711 Acme Parts" gives number 4711 from characters 0 to 6 and name "Acme Parts" from index
  // 8. Index 7 is skipped, and a value of eight or fewer characters has no name.
  const std::string head = base::trimBlanks(value.substr(0, 7));
  out.number = base::val(head);
  out.name = value.size() > 8 ? base::trimBlanks(value.substr(8)) : std::string();
  return out;
}

std::string purchaseText(ServiceState& state, const DocumentId& id, const TableFolders& where,
                         const std::string& mandant, const std::string& prefix) {
  TableScope purchases(state, "lz1000", where);
  TableScope suppliers(state, "kr1000", where);
  if (!allOpen({&purchases, &suppliers})) {
    return {};
  }
  Table& lz = purchases.table();
  Table& kr = suppliers.table();
  lz.setOrder(4);
  kr.setOrder(5);
  char key[32];
  // The key is the number right-aligned in seven places, followed by " 0": 4711 gives "   4711 0".
  // lz1000's order 4 must be keyed that way for the seek to find the record.
  std::snprintf(key, sizeof key, "%7ld 0", id.number);
  if (!lz.seek(std::string_view(key))) {
    return {};
  }
  IndexText text(prefix);
  text.add("mandant", mandant);
  text.add("doctype", documentTypeName(id.type));
  // Type 10 takes the date from LZ05, and type 12 from LZ10.
  text.add("beldatum", fieldDateText(lz, id.type == 10 ? "LZ05" : "LZ10"));
  text.add("belnr", fieldTrimmed(lz, "LZ04"));
  text.add("barcode", id.text);
  const NumberAndName supplier = numberAndName(lz, "LZ06");
  text.add("liefnr", wholeNumber(supplier.number));
  // KR26 is added only when it is non-empty. A supplier not found in kr1000 gets the name stored
  // in LZ06.
  if (seekNumber(kr, supplier.number)) {
    const std::string customerNumber = fieldTrimmed(kr, "KR26");
    if (!customerNumber.empty()) {
      text.add("liefkdnr", customerNumber);
    }
    text.add("liefname", joinedName(kr, "KR07", "KR08"));
  } else {
    text.add("liefname", supplier.name);
  }
  const NumberAndName customer = numberAndName(lz, "LZ07");
  text.add("kdnr", wholeNumber(customer.number));
  // Looked up in kr1000 by LZ07's number, falling back to the name stored in LZ07.
  text.add("kdname", seekNumber(kr, customer.number) ? joinedName(kr, "KR07", "KR08") : customer.name);
  return text.take();
}

}  // namespace

std::string DMSTEST(std::string_view text, std::string_view item) {
  // Only the text after the last CRLF counts as the current line. If that line holds 70 characters
  // and the item 15, any width below 85 puts the item on a new line.
  const std::size_t lineBreak = text.rfind("\r\n");
  const std::size_t lineLength = lineBreak == std::string_view::npos ? text.size() : text.size() - lineBreak - 2;
  std::string out(text);
  if (lineLength + item.size() > kIndexLineWidth) {
    out += "\r\n";
  }
  out += item;
  return out;
}

TableFolders secondClientFolders(const ServiceState& state) {
  // Every "/ZAV" in the upper-cased, slash-converted DAT1 becomes "/OFFICE", and the search
  // resumes 7 characters on, past the inserted text. "c:\zav\data" becomes "C:/OFFICE/DATA".
  std::string root = base::upperAscii(platform::path::toSlashes(state.dat1));
  for (std::size_t at = root.find("/ZAV"); at != std::string::npos; at = root.find("/ZAV", at + 7)) {
    root.replace(at, 4, "/OFFICE");
  }
  // The data and journal folders stay the service's own. DATEN and INDEX come from the rewritten
  // root, and DBF from DAT2.
  return {{state.dataFolder, state.dataFolder, state.journalFolder, common::officeFolder(root, "DATEN"),
           common::officeFolder(root, "INDEX"), common::officeFolder(state.dat2, "DBF")},
          "_2_"};
}

std::string DMSINFO(ServiceState& state, std::string_view documentId) {
  CallFrame frame("DMSINFO");
  // An id that doesn't parse gives an empty text, before any table is touched.
  const std::optional<DocumentId> id = parseDocumentId(documentId);
  if (!id) {
    return {};
  }
  std::string mandant = "0001";
  TableFolders where = serviceTableFolders(state);
  // Only installation 0032 with a flag of exactly 1 reads the second client's folders under
  // mandant 0002. Every other case uses the service's folders and 0001.
  if (state.installationId == "0032" && id->flag == 1) {
    mandant = "0002";
    where = secondClientFolders(state);
  }
  const std::string prefix = GETINI(state, "DUSKAR", "INFO");
  platform::dbf::WorkAreas& areas = workAreas();
  // The selection is saved before any builder runs. A saved value of 0 is not put back.
  const int selected = areas.selected();
  std::string text;
  // Types 1 to 7 are sales, types 8, 9 and 15 are service, and types 10 and 12 are purchases. Any
  // other type leaves the text empty.
  if (id->type >= 1 && id->type <= 7) {
    text = salesText(state, *id, where, mandant, prefix);
  } else if (id->type == 8 || id->type == 9 || id->type == 15) {
    text = serviceText(state, *id, where, mandant, prefix);
  } else if (id->type == 10 || id->type == 12) {
    text = purchaseText(state, *id, where, mandant, prefix);
  }
  if (selected != 0) {
    areas.select(selected);
  }
  return text;
}

}  // namespace service
