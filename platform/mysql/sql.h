// Statements for the MySQL connection. A statement is put together from SQL text written in the
// program (literals only), identifiers that are checked and quoted, and values that all go through one
// escaping function. The same pieces give the text sent to the server and the text for a log line; in
// the log text a secret value (a password, a web code) shows as '***'. A piece that cannot be trusted
// (a number field holding anything but a number, an identifier that fails its check) refuses the whole
// statement: it is never sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/sql_fragment.h"

namespace platform::mysql {

using Fragment = base::SqlFragment;

// The one escaping function: a text in the connection's code page (Windows-1252) as a quoted string
// literal; backslash, both quotes, NUL, CR, LF and Ctrl-Z escaped.
std::string quoteLiteral(std::string_view windowsText);

// An identifier quoted with backticks (a backtick inside doubled); empty when the name is not
// acceptable: empty, longer than 64 characters, holding NUL or ending in a blank.
std::string quoteIdentifier(std::string_view windowsName);

// True for exactly four ASCII digits: the installation id that names a portal table.
bool isInstallationId(std::string_view id);

class Sql {
 public:
  Sql() = default;
  Sql(Fragment fragment) { sql(fragment); }

  Sql& sql(Fragment fragment);
  // A table, database or column name from the settings (code page 850).
  Sql& name(std::string_view name);
  // The installation's own table "<id>_<base>"; refused unless the id is four digits.
  Sql& installationTable(std::string_view installationId, Fragment base);
  // Text in code page 850, sent in the Windows code page.
  Sql& text(std::string_view text);
  // Like text, but '***' in the log text (and masked in the server's messages).
  Sql& secret(std::string_view text);
  Sql& number(int64_t value);
  // With the given decimal places; refused when not finite.
  Sql& number(double value, int decimals);
  // A number given as text (a request line, a setting): optional sign, digits, optional decimal
  // point and digits, blanks around it allowed; anything else refuses the statement.
  Sql& number(std::string_view text);
  Sql& logical(bool value);
  // 'YYYY-MM-DD'; the empty date is the zero date '0000-00-00'.
  Sql& date(base::Date value);
  Sql& null();

  // What the server gets (Windows code page).
  const std::string& statement() const { return statement_; }
  // The same text in code page 850 with every secret value as '***': for log lines.
  std::string logText() const;
  // Why the statement may not be sent; empty when it may.
  const std::string& refusal() const { return refusal_; }
  // The secret values as they appear in the statement and in the server's messages (escaped and
  // plain, Windows code page): for masking.
  const std::vector<std::string>& secrets() const { return secrets_; }

 private:
  void refuse(std::string reason);
  void append(std::string_view sent, std::string_view logged);

  std::string statement_;
  std::string log_;
  std::string refusal_;
  std::vector<std::string> secrets_;
};

}  // namespace platform::mysql
