/*
 * Builds each statement twice in step: append writes the sent text (Windows code page, escaped)
 * and the log text (code page 850) together, so the two keep the same shape. Names are converted,
 * then checked and backticked; values pass through appendEscaped inside quotes; numbers are
 * checked before they are written. A failed check keeps only the first reason and writes '?' into
 * both texts so building can go on; the caller must look at refusal() before sending. secret keeps
 * its value in plain and escaped form so that server messages can be masked.
 */
#include "platform/mysql/sql.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/ascii.h"
#include "base/codepage.h"

namespace platform::mysql {

namespace {

constexpr std::string_view kMask = "'***'";

// Appends the text escaped, without the surrounding quotes.
void appendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\0': out += "\\0"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      case '\x1A': out += "\\Z"; break;
      default: out += c;
    }
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "[+-]digits[.digits]" or "[+-].digits"; the text without a leading '+', or empty when it is no number.
std::string plainNumber(std::string_view text) {
  size_t i = 0;
  std::string out;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') out += '-';
    ++i;
  }
  size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) out += text[i++], ++digits;
  if (i < text.size() && text[i] == '.') {
    out += text[i++];
    while (i < text.size() && isDigit(text[i])) out += text[i++], ++digits;
  }
  // digits counts both sides of the point, so ".5" and "5." pass but "." alone does not.
  if (digits == 0 || i != text.size()) return {};
  return out;
}

}  // namespace

std::string quoteLiteral(std::string_view windowsText) {
  std::string out;
  out.reserve(windowsText.size() + 8);
  out += '\'';
  appendEscaped(out, windowsText);
  out += '\'';
  return out;
}

std::string quoteIdentifier(std::string_view windowsName) {
  // An empty result is how rejection is signalled; size() counts bytes, so the 64 limit applies to
  // the bytes of the name as given.
  if (windowsName.empty() || windowsName.size() > 64 || windowsName.back() == ' ' ||
      windowsName.find('\0') != std::string_view::npos) {
    return {};
  }
  std::string out = "`";
  for (char c : windowsName) {
    if (c == '`') out += '`';
    out += c;
  }
  return out + "`";
}

bool isInstallationId(std::string_view id) {
  if (id.size() != 4) return false;
  for (char c : id) {
    if (!isDigit(c)) return false;
  }
  return true;
}

void Sql::refuse(std::string reason) {
  // The '?' still goes into both texts so that the log shows where the refused piece stood.
  if (refusal_.empty()) refusal_ = std::move(reason);
  append("?", "?");
}

void Sql::append(std::string_view sent, std::string_view logged) {
  statement_ += sent;
  log_ += logged;
}

Sql& Sql::sql(Fragment fragment) {
  append(fragment.text(), fragment.text());
  return *this;
}

Sql& Sql::name(std::string_view name) {
  const std::string quoted = quoteIdentifier(base::cp850ToCp1252(name));
  if (quoted.empty()) {
    refuse("not a name: " + quoteLiteral(name));
  } else {
    // The log copy quotes the name as given in code page 850, keeping the log in that code page.
    append(quoted, quoteIdentifier(name));
  }
  return *this;
}

Sql& Sql::installationTable(std::string_view installationId, Fragment base) {
  if (!isInstallationId(installationId)) {
    refuse("not an installation id: " + quoteLiteral(installationId));
    return *this;
  }
  // The joined name still goes through name(), so the base part is checked and quoted together
  // with the id.
  return name(std::string(installationId) + "_" + std::string(base.text()));
}

Sql& Sql::text(std::string_view text) {
  append(quoteLiteral(base::cp850ToCp1252(text)), quoteLiteral(text));
  return *this;
}

Sql& Sql::secret(std::string_view text) {
  const std::string windows = base::cp850ToCp1252(text);
  append(quoteLiteral(windows), kMask);
  if (!windows.empty()) {
    secrets_.push_back(windows);
    std::string escaped;
    appendEscaped(escaped, windows);
    // The escaped form is stored only when escaping changes the value, e.g. "pw'1" also adds
    // "pw\'1", since the statement and server messages show that form.
    if (escaped != windows) secrets_.push_back(std::move(escaped));
  }
  return *this;
}

Sql& Sql::number(int64_t value) {
  const std::string text = std::to_string(value);
  append(text, text);
  return *this;
}

Sql& Sql::number(double value, int decimals) {
  if (!std::isfinite(value)) {
    refuse("not a finite number");
    return *this;
  }
  char buffer[400];
  // Places are clamped to 0..15; a finite double in fixed notation with 15 places stays well under
  // 400 characters.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                               decimals < 0 ? 0 : (decimals > 15 ? 15 : decimals));
  const std::string_view text(buffer, static_cast<size_t>(r.ptr - buffer));
  append(text, text);
  return *this;
}

Sql& Sql::number(std::string_view text) {
  const std::string trimmed = base::trimBlanks(text);
  const std::string number = plainNumber(trimmed);
  if (number.empty()) {
    refuse("not a number: " + quoteLiteral(text));
  } else {
    append(number, number);
  }
  return *this;
}

Sql& Sql::logical(bool value) {
  append(value ? "1" : "0", value ? "1" : "0");
  return *this;
}

Sql& Sql::date(base::Date value) {
  char buffer[16];
  // The empty date comes out as '0000-00-00'.
  std::snprintf(buffer, sizeof buffer, "'%04d-%02d-%02d'", value.year(), value.month(), value.day());
  append(buffer, buffer);
  return *this;
}

Sql& Sql::null() {
  append("NULL", "NULL");
  return *this;
}

// Returns a copy, unlike statement(), which returns a reference.
std::string Sql::logText() const { return log_; }

}  // namespace platform::mysql
