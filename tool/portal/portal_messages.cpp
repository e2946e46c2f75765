// SQLINFO: messages entered in the portal come into it2000, where the office application reads them
// in; a logged-on user of [INTERNET] INFO is told to do so.
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "platform/mysql/sql.h"
#include "tool/logs.h"
#include "tool/notices.h"
#include "tool/portal/portal.h"
#include "tool/portal/portal_connection.h"
#include "tool/portal/portal_tables.h"
#include "tool/run_settings.h"
#include "tool/settings_file.h"
#include "tool/tables.h"

namespace tool::portal {

namespace {

using platform::dbf::Table;
using platform::dbf::Value;

// Largest numbers the it2000 fields ID (N 10) and IDNR (N 7) hold.
constexpr int64_t kLargestId = 9999999999;
constexpr int64_t kLargestCustomer = 9999999;
constexpr int64_t kSmallestCustomer = -999999;

// A text field's value: control characters would break the office application's lines.
std::string fieldText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out;
}

// The memo as the office application reads it: lines ended by CR LF, without the character 255 (a
// blank of the Windows code page), and without NUL and Ctrl-Z, which end a memo of the table's memo
// file early.
std::string memoText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0xFF || c == 0x00 || c == 0x1A) continue;
    // Lines that already end with CR LF (as a browser sends them) stay as they are.
    if (c == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += static_cast<char>(c);
  }
  return out;
}

bool isTestMessage(const std::string& kind, int64_t customer) {
  const bool b = kind.starts_with("B");
  return (b && customer == 112233) || (!b && customer == 10000);
}

// The message number of the record the table stands on; 0 at the end of the table.
int64_t currentId(const Table& t) { return t.eof() ? 0 : base::clampToLong(t.getNumber("ID")); }

bool append(OfficeTable& messages, int64_t id, int64_t customer, const std::vector<platform::mysql::Value>& row) {
  if (!messages.appendBlank()) return false;
  Table& t = *messages;
  t.putField("ID", Value::numeric(static_cast<double>(id)));
  t.putField("IDNR", Value::numeric(static_cast<double>(customer)));
  t.putString("TYP", fieldText(row[2].text()));
  t.putString("DATUM", fieldText(row[3].text()));
  t.putString("ZEIT", fieldText(row[4].text()));
  t.putString("USER", fieldText(row[5].text()));
  t.putString("MEMO", memoText(row[6].text()));
  t.putLogical("STATUS", false);
  t.commit();
  t.unlock();
  return true;
}

// Stands on the user's record; false when no record has the number.
bool findUser(Table& users, double number) {
  for (users.goTop(); !users.eof(); users.skip()) {
    const Value v = users.getField("US04");
    const double n = v.type == Value::Type::kNumeric ? v.number : base::val(v.text);
    if (n == number) return true;
  }
  return false;
}

// The first user of [INTERNET] INFO who is logged on (the office application holds the user's record
// locked), else 0.
long loggedOnUser() {
  std::vector<std::string> entries;
  const std::string info = GETINI("INTERNET", "INFO", "");
  for (size_t start = 0;;) {
    const size_t comma = info.find(',', start);
    entries.push_back(base::trimBlanks(info.substr(start, comma == std::string::npos ? comma : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  OfficeTable users("US1000");
  for (const std::string& entry : entries) {
    const double number = base::val(entry);
    // A number beyond 999 names no notice file.
    if (number <= 0 || number > 999) continue;
    if (!users.ok() || !findUser(*users, number)) {
      DEBBUCH("Message User " + entry + " Error");
      continue;
    }
    if (users->rlock()) {
      users->unlock();
      DEBBUCH("Message User " + entry + " Offline");
      continue;
    }
    DEBBUCH("Message User " + entry + " Online");
    return static_cast<long>(number);
  }
  return 0;
}

}  // namespace

void SQLINFO() {
  const std::string id = runSettings().CIDNR;
  if (findTable("IT2000").empty() || base::trimBlanks(id).empty()) return;
  platform::mysql::Connection db;
  if (!connectPortal(db)) {
    DEBBUCH("Fehler Abfrage MySql Server");
    return;
  }
  CallerArea caller;
  OfficeTable messages("IT2000");
  if (!messages.ok()) return;
  Table& t = *messages;
  t.goBottom();
  DEBBUCH("Abfrage Internetmeldung ");

  platform::mysql::Sql sql("SELECT id, idnr, typ, datum, zeit, bearbeiter, CONVERT(memo USING latin1) FROM ");
  // The message text in the Windows code page whatever the column's kind, so that it arrives in code
  // page 850 exactly once.
  sql.installationTable(id, "export").sql(" WHERE id>").number(currentId(t));
  const platform::mysql::Result rows = db.run(sql);
  for (const auto& row : rows.rows) {
    const int64_t number = row[0].integer();
    const int64_t customer = row[1].integer();
    if (isTestMessage(row[2].text(), customer)) continue;
    // Only rising numbers: one that comes after a higher one is passed over.
    if (number <= 0 || number <= currentId(t)) continue;
    const bool fits = number <= kLargestId && customer >= kSmallestCustomer && customer <= kLargestCustomer;
    if (customer == 0 || !fits) {
      LOGBUCH("Error Internetmeldung " + std::to_string(number));
      continue;
    }
    // The append lock stays busy: this message and the rest come with the next run.
    if (!append(messages, number, customer, row)) break;
    LOGBUCH("Internetmeldung " + std::to_string(number));
  }

  t.goBottom();
  if (!t.eof() && !t.getLogical("STATUS")) createNotice(loggedOnUser(), "Achtung Internetauftraege bitte einlesen! ");
}

}  // namespace tool::portal
