// QVGUI: the methods of an on-screen preview (there is no screen: they do nothing), the printer
// report, and the class's text and file functions.
#include <cmath>
#include <cstdio>
#include <string>

#include "common/clock_date.h"
#include "output/gdi/primitives.h"
#include "output/gdi/qvgui.h"
#include "platform/clock/clock.h"
#include "platform/file/file.h"

namespace output::gdi {
namespace {

// A number as the runtime shows it by default: whole numbers right-aligned in ten characters, others
// with their decimals after ten integer places.
std::string numberText(double number) {
  // NaN and infinities become ten asterisks instead of the nan or inf text that printf would give.
  if (!std::isfinite(number)) return std::string(10, '*');
  char buffer[64];
  // A whole number below 1e15 prints with no decimals, right-aligned in ten characters, so 5
  // becomes nine blanks and 5; a wider number widens the text, and larger whole numbers take the
  // decimal path below.
  if (number == std::floor(number) && std::fabs(number) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%10.0f", number);
    return buffer;
  }
  // Tries one to eight decimals and stops at the first whose printed text reads back as the same
  // double, so -12.5 stops at one; if none matches, the loop leaves nine.
  int decimals = 1;
  for (; decimals < 9; ++decimals) {
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, number);
    if (std::strtod(buffer, nullptr) == number) break;
  }
  // The width is eleven plus the decimals (ten integer places and the point), so -12.5 prints with
  // "%12.1f" as seven blanks then -12.5.
  std::snprintf(buffer, sizeof buffer, "%*.*f", 11 + decimals, decimals, number);
  return buffer;
}

}  // namespace

// The preview methods take and ignore their arguments; those that return the object let calls be
// chained.
QVGUI& QVGUI::SaveMetaFiles(const Value&, const Value&) { return *this; }
void QVGUI::Preview() {}
QVGUI& QVGUI::PrevPrint(const Value&) { return *this; }
QVGUI& QVGUI::PrevShow() { return *this; }
QVGUI& QVGUI::PrevThumb(const Value&) { return *this; }
QVGUI& QVGUI::PrevClose(const Value&) { return *this; }
void QVGUI::PrintOption() {}

// Appends one record to qvprinter.rep in the current folder: a dashed line with date and time, a
// line of up to six given values, then thirteen labelled handle and device-capability lines.
QVGUI& QVGUI::ReportData(const ValueList& values) {
  const platform::clock::SystemClock clock;
  const platform::clock::DateTime now = clock.now();
  // The record starts with CR LF and ends without one, so each call opens its own record and the
  // file has no line end after the last.
  std::string report = "\r\n-----------------";
  report.append(" ").append(base::dtoc(common::dateOf(now))).append(" ").append(common::timeText(now));
  report += "\r\n";
  // Each of the six slots adds the value's text, or a lone comma when it is missing or an
  // undefined value; nothing separates two present values, so abc, 5, absent, true gives "abc
  // 5,.T.,,".
  for (std::size_t i = 0; i < 6; ++i) {
    const bool absent =
        i >= values.size() || (std::holds_alternative<std::monostate>(values[i].value) && values[i].otherType == 'U');
    report += absent ? std::string(",") : SAYCONVERT(values[i]);
  }
  auto line = [&report](const std::string& label, const std::string& value) { report += "\r\n" + label + " " + value; };
  // Two capabilities as "a x b", each padded by numberText: 297 and 210 give "       297 x
  // 210".
  auto pair = [](long a, long b) { return numberText(a) + " x " + numberText(b); };
  // The handles go through numberText as doubles to get the same ten-character padding.
  line("HDC            :", numberText(static_cast<double>(hDC)));
  line("HDCREF         :", numberText(static_cast<double>(hDCRef)));
  line("PRINTERNAME    :", PrinterName);
  line("PRINTEDEFAULT  :", PrinterDefault);
  // DEVCAPS entries 0 to 13 are written in pairs, then entries 14 and 16; entry 15 is not written.
  line("VERT X HORZ SIZE         :", pair(DEVCAPS[0], DEVCAPS[1]));
  line("VERT X HORZ RES          :", pair(DEVCAPS[2], DEVCAPS[3]));
  line("VERT X HORZ LOGPIX       :", pair(DEVCAPS[4], DEVCAPS[5]));
  line("VERT X HORZ PHYS. SIZE   :", pair(DEVCAPS[6], DEVCAPS[7]));
  line("VERT X HORZ PHYS. OFFSET :", pair(DEVCAPS[8], DEVCAPS[9]));
  line("VERT X HORZ FONT SIZE    :", pair(DEVCAPS[10], DEVCAPS[11]));
  line("VERT X HORZ ROWS COLS    :", pair(DEVCAPS[12], DEVCAPS[13]));
  line("ORIENTATION              :", numberText(DEVCAPS[14]));
  line("PAPER SIZE               :", numberText(DEVCAPS[16]));
  // A failed append is only traced, and the object is still returned.
  if (!platform::file::append("qvprinter.rep", report)) trace("ERROR REPORT qvprinter.rep");
  return *this;
}

ValueList STR2ARR(std::string_view text, const Value& separator) {
  ValueList result;
  // A separator that holds no value and has type 'U' counts as absent and means the comma.
  const bool absent = std::holds_alternative<std::monostate>(separator.value) && separator.otherType == 'U';
  if (absent || separator.isText()) {
    const std::string sep = absent ? std::string(",") : separator.text();
    // An empty separator yields the whole text as one piece, since searching for it would match at
    // every position.
    if (sep.empty()) {
      result.emplace_back(std::string(text));
      return result;
    }
    // Cuts at each occurrence, keeping empty pieces and the piece after the last separator:
    // "a,,b,," at ",," gives a, b and an empty piece.
    std::size_t start = 0;
    while (true) {
      const std::size_t at = text.find(sep, start);
      result.emplace_back(
          std::string(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
      if (at == std::string_view::npos) break;
      start = at + sep.size();
    }
    return result;
  }
  if (separator.isNumber()) {
    const double n = separator.number();
    // A number below one, NaN or infinity gives an empty list; !(n >= 1) also catches NaN.
    if (!(n >= 1) || !std::isfinite(n)) return result;
    const auto width = static_cast<std::size_t>(n);
    // Fixed-width pieces; a shorter rest is dropped, so "abcdefg" by 3 gives abc and def.
    for (std::size_t at = 0; at + width <= text.size(); at += width)
      result.emplace_back(std::string(text.substr(at, width)));
    return result;
  }
  if (separator.isList()) {
    std::vector<std::size_t> widths;
    std::size_t total = 0;
    for (const Value& w : std::get<ValueList>(separator.value)) {
      const double n = w.number(0);
      // Widths that are not positive and finite count as zero; the record length is their total.
      const std::size_t width = n > 0 && std::isfinite(n) ? static_cast<std::size_t>(n) : 0;
      widths.push_back(width);
      total += width;
    }
    if (total < 1) return result;
    // Each record is a list of fields of the given widths: widths 1 and 2 over "abcdefg" give [a,
    // bc] and [d, ef], with g dropped; a zero total gives no records.
    for (std::size_t at = 0; at + total <= text.size(); at += total) {
      ValueList fields;
      std::size_t offset = at;
      for (const std::size_t width : widths) {
        fields.emplace_back(std::string(text.substr(offset, width)));
        offset += width;
      }
      result.emplace_back(std::move(fields));
    }
  }
  // Any other separator, such as a logical, gives an empty list.
  return result;
}

std::string SAYCONVERT(const Value& value) {
  // Dates go through base::dtoc; lists and absent values give empty text.
  if (value.isText()) return value.text();
  if (value.isNumber()) return numberText(value.number());
  if (value.isLogical()) return value.logical() ? ".T." : ".F.";
  if (const auto* date = std::get_if<base::Date>(&value.value)) return base::dtoc(*date);
  return {};
}

long STR2FILE(std::string_view text, std::string_view file) {
  // Replaces the file's content; an empty name or a failed write gives 0, so an empty text written
  // successfully also returns 0.
  if (file.empty() || !platform::file::replace(std::string(file), text)) return 0;
  return static_cast<long>(text.size());
}

ValueList LANGINIT() { return {}; }

}  // namespace output::gdi
