/*
 * Builds SQL statements piece by piece, keeping literal SQL, checked names and bound values apart.
 * Each bound value leaves a '?' in the SQL text and records that character's offset in markers_,
 * with the value itself in values_ at the same index. logText walks both lists to splice the
 * rendered values back in for logging. A name that fails the plain-name check, or a number that is
 * not finite, records a refusal, and only the first refusal is kept.
 */
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/odbc/odbc.h"

namespace platform::odbc {

namespace {

// A name part is 1 to 128 ASCII letters, digits or underscores and does not start with a digit.
bool isPlainName(std::string_view part) {
  if (part.empty() || part.size() > 128 || (part.front() >= '0' && part.front() <= '9')) return false;
  for (char c : part) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Doubles each single quote inside the text, so O'Brien becomes 'O''Brien'.
std::string quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

struct Render {
  std::string operator()(const std::string& text) const { return quoted(text); }
  std::string operator()(int64_t value) const { return std::to_string(value); }
  std::string operator()(const Statement::Decimal& value) const { return value.digits; }
  std::string operator()(bool value) const { return value ? "1" : "0"; }
  std::string operator()(base::Date value) const {
    if (value.empty()) return "NULL";
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "'%02d/%02d/%04d'", value.day(), value.month(), value.year());
    return buffer;
  }
  std::string operator()(Statement::Null) const { return "NULL"; }
};

}  // namespace

Statement& Statement::sql(Fragment fragment) {
  sql_ += fragment.text();
  return *this;
}

Statement& Statement::name(std::string_view name) {
  bool ok = !name.empty();
  // Checks each dot-separated part. The loop runs while start <= size, so a trailing dot yields
  // one more, empty part: "dbo." and "a..b" are refused, while "dbo.Export_1" passes.
  for (size_t start = 0; ok && start <= name.size();) {
    const size_t dot = name.find('.', start);
    const size_t end = dot == std::string_view::npos ? name.size() : dot;
    ok = isPlainName(name.substr(start, end - start));
    start = end + 1;
  }
  if (!ok) {
    if (refusal_.empty()) refusal_ = "not a plain name: " + quoted(name);
    // A refused name adds nothing to the SQL text.
    return *this;
  }
  sql_ += name;
  return *this;
}

Statement& Statement::bind(Value value) {
  // The offset is taken before the '?' is appended, so it points at the '?' itself.
  markers_.push_back(sql_.size());
  sql_ += '?';
  values_.push_back(std::move(value));
  return *this;
}

Statement& Statement::text(std::string_view text) { return bind(std::string(text)); }

Statement& Statement::integer(int64_t value) { return bind(value); }

Statement& Statement::number(double value, int decimals) {
  if (!std::isfinite(value)) {
    if (refusal_.empty()) refusal_ = "not a finite number";
    // A Null is still bound so that markers and values stay in step.
    return bind(Null{});
  }
  // Decimals are clamped to 0..15. The 400 bytes hold the fixed form of the largest finite double
  // with 15 decimals.
  decimals = decimals < 0 ? 0 : (decimals > 15 ? 15 : decimals);
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // For example, 12.5 with 2 decimals gives "12.50" and -0.05 gives "-0.05".
  return bind(Decimal{std::string(buffer, r.ptr), decimals});
}

Statement& Statement::logical(bool value) { return bind(value); }

Statement& Statement::date(base::Date value) { return bind(value); }

Statement& Statement::null() { return bind(Null{}); }

std::string Statement::logText() const {
  std::string out;
  size_t from = 0;
  for (size_t i = 0; i < markers_.size(); ++i) {
    // Copies the SQL up to marker i, then the rendered value in place of the '?', then resumes
    // after it. For example, "a=? WHERE b=?" with 'x' and 5 gives "a='x' WHERE b=5".
    out.append(sql_, from, markers_[i] - from);
    out += std::visit(Render{}, values_[i]);
    from = markers_[i] + 1;
  }
  out.append(sql_, from, std::string::npos);
  return out;
}

}  // namespace platform::odbc
