// DMSINFO: the index data of one archived document into the document archive's exchange table.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "platform/dbf/error.h"
#include "platform/path/path.h"
#include "tool/logs.h"
#include "tool/office_table.h"
#include "tool/partners/partners.h"
#include "tool/partners/records.h"
#include "tool/partners/sql_session.h"
#include "tool/run_settings.h"
#include "tool/settings_file.h"
#include "tool/tables.h"

namespace tool::partners {

using platform::dbf::Table;
using platform::dbf::Value;
using platform::odbc::Fragment;
using platform::odbc::Statement;

namespace {

// Returns the field with its surrounding blanks trimmed, so an all-blank field gives an empty
// string.
std::string trimmed(const Table& t, std::string_view field) { return base::trimBlanks(t.getString(field)); }

// The UPDATE of one exchange row: "<column>=<value>" joined by ", ".
class RowUpdate {
 public:
  // The statement grows in place. The constructor writes the head, each text or number call
  // appends one assignment, and where adds the key and hands the statement over.
  explicit RowUpdate(std::string_view table) { statement_.sql("UPDATE ").name(table).sql(" SET "); }

  void text(Fragment column, std::string_view value) {
    // An all-blank value adds no assignment, so blank archive fields are left out of the SET list.
    if (base::trimBlanks(value).empty()) return;
    begin(column);
    DBF2TAMU(statement_, Value::character(std::string(value)));
  }
  void number(Fragment column, double value) {
    begin(column);
    // Numbers are written with zero decimals.
    statement_.number(value, 0);
  }
  // True while no assignment has been added. The caller then skips the UPDATE, whose SET list
  // would be empty.
  bool empty() const { return columns_ == 0; }
  Statement where(int64_t barcode) {
    statement_.sql(" WHERE Barcode=").integer(barcode);
    // The statement is moved out, so this object must not be used afterwards.
    return std::move(statement_);
  }

 private:
  void begin(Fragment column) {
    // Every assignment but the first gets ", " in front of it. For example, the third column is
    // preceded by ", " and leaves columns_ at 3.
    if (columns_++ > 0) statement_.sql(", ");
    statement_.sql(column).sql("=");
  }
  Statement statement_;
  int columns_ = 0;
};

// The customer columns of one side of the document: R_ (invoice) or L_ (location).
void customerColumns(RowUpdate& row, const Table& t, bool invoice) {
  // This prefix selects the field set: the invoice side reads R_KDNR, R_NAME1 and so on, the
  // location side L_KDNR, L_NAME1.
  const char* p = invoice ? "R_" : "L_";
  const auto f = [&](const char* name) { return std::string(p) + name; };
  const double customer = t.getNumber(f("KDNR"));
  // A zero customer number is left out rather than sent as "0".
  if (customer != 0) row.text(invoice ? Fragment("KdNrRe") : Fragment("KdNrSt"), tool::wholeNumber(customer));
  const std::string name1 = trimmed(t, f("NAME1"));
  const std::string name2 = trimmed(t, f("NAME2"));
  if (!name1.empty() || !name2.empty()) {
    // The two name lines are joined by one blank. When only one is filled, the result keeps that
    // blank, e.g. NAME1 "Meier" with an empty NAME2 gives "Meier ".
    row.text(invoice ? Fragment("KdNameRe") : Fragment("KdNameSt"), name1 + " " + name2);
  }
  row.text(invoice ? Fragment("KdStrRe") : Fragment("KdStrSt"), t.getString(f("STR")));
  row.text(invoice ? Fragment("KdOrtRe") : Fragment("KdOrtSt"), t.getString(f("ORT")));
  const std::string postCode = trimmed(t, f("PLZ"));
  // The post code is sent as a number, so "01234" is written as 1234.
  if (!postCode.empty()) row.number(invoice ? Fragment("KdPlzRe") : Fragment("KdPlzSt"), base::val(postCode));
}

void sendDocument(const Table& t, const ServerSettings& server, const std::string& exchangeTable) {
  platform::odbc::Connection connection;
  connectServer(connection, server);
  // The CODE text is parsed, rounded and clamped to the 64-bit range. It keys both the INSERT and
  // the later UPDATE.
  const int64_t barcode = base::clampToLong(std::round(base::val(t.getString("CODE"))));
  // The row is first created holding only its barcode, so the UPDATE below can find it by barcode.
  SQLEXECSTR(connection,
             Statement("INSERT INTO ").name(exchangeTable).sql(" (Barcode) VALUES (").integer(barcode).sql(")"));
  RowUpdate row(exchangeTable);
  customerColumns(row, t, true);
  customerColumns(row, t, false);
  if (const double n = t.getNumber("RENR"); n != 0) row.text("BelegNr", tool::wholeNumber(n));
  if (const double n = t.getNumber("AUNR"); n != 0) row.text("AuftrNr", tool::wholeNumber(n));
  const std::string person = t.getString("PERSON");
  if (!base::trimBlanks(person).empty()) {
    // PERSON carries the employee number in its first three characters and the name from the fifth
    // on. For example, "007 Weber" gives "007" and "Weber". A PERSON of four characters or fewer
    // yields an empty name, which text then skips.
    row.text("MitarbeiterNr", person.substr(0, 3));
    row.text("MitarbeiterName", person.size() > 4 ? person.substr(4) : std::string());
  }
  row.text("SerienNr", t.getString("INFO"));
  row.text("ArtName", t.getString("TEXT"));
  // When no column was filled, only the bare barcode row is left in the table.
  if (!row.empty()) SQLEXECSTR(connection, row.where(barcode));
}

}  // namespace

bool DMSINFO(std::string_view documentId) {
  const ServerSettings server = archiveServer();
  const std::string& host = server.host;
  const std::string exchangeTable = GETINI("DUSKAR", "FILE", "");
  // Without a BARCODE PATH setting, the folder defaults to "dms" under CPATH.
  const std::string folder = GETINI("BARCODE", "PATH", platform::path::join(runSettings().CPATH, "dms"));
  const std::string id = base::trimBlanks(documentId);
  // Traces are written only at an NTEST level above 1.
  const bool traced = runSettings().NTEST > 1;
  if (traced) DEBBUCH("DMS BARCODE -> " + id);
  const std::string wanted = platform::path::join(platform::path::toSlashes(folder), "barcode.dbf");
  const std::optional<std::string> path = platform::path::resolveExisting(wanted);
  // A missing host or a missing barcode.dbf ends the call with false before any connection is
  // opened.
  if (host.empty() || !path) {
    if (traced && host.empty()) DEBBUCH("DMS ERROR -> " + host);
    if (traced && !path) DEBBUCH("DMS ERROR -> " + wanted);
    return false;
  }
  const ReadOnlyTable barcodes(*path, "info", "code");
  Table* t = barcodes.table();
  // The search key is the trimmed id as a character value. A table that failed to open, an empty
  // id or an id not in the table each lead to the error trace and false.
  if (t != nullptr && !id.empty() && tool::seekExact(*t, Value::character(id))) {
    // Each call opens its own connection inside sendDocument.
    sendDocument(*t, server, exchangeTable);
    return true;
  }
  if (traced) DEBBUCH("DMS BARCODE ERROR -> " + id);
  return false;
}

}  // namespace tool::partners
