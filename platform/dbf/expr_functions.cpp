/*
 * Implements the expression functions. Each one takes its already-evaluated arguments, checks
 * their types through small helpers that raise the function's argument error, and builds a Value.
 * Several functions edit the text of their first argument in place and return that argument moved,
 * reusing its buffer. Count arguments pass through count(), which bounds them just beyond
 * kMaxText, so length checks work even for huge, infinite or NaN inputs. findFunction looks names
 * up in a fixed table, either exactly or by a unique abbreviation.
 */
#include <cmath>
#include <cstring>

#include "base/ascii.h"
#include "base/julian.h"
#include "platform/dbf/error.h"
#include "platform/dbf/expr_format.h"
#include "platform/dbf/expr_node.h"

namespace platform::dbf {

namespace {

using Type = Value::Type;

// Longest text a function builds; keeps a damaged header's expression from exhausting memory.
constexpr double kMaxText = 65535;

const std::string& text(const Value& v, const char* fn) {
  if (v.type != Type::kCharacter) throwArgumentError(fn);
  return v.text;
}

// A text argument whose buffer becomes the result.
std::string& ownText(Value& v, const char* fn) {
  if (v.type != Type::kCharacter) throwArgumentError(fn);
  return v.text;
}

double number(const Value& v, const char* fn) {
  if (v.type != Type::kNumeric) throwArgumentError(fn);
  return v.number;
}

// A count or position argument: truncated towards zero, kept within the text limits.
long count(const Value& v, const char* fn) {
  // The result lies in [-65536, 65536]. A NaN becomes 0, so SPACE of a NaN gives "". Any larger
  // value becomes 65536, which is more than every length limit, so LEFT('abc', 1e400) keeps all of
  // 'abc' and SPACE(1e400) is refused.
  const double n = std::trunc(number(v, fn));
  if (std::isnan(n)) return 0;
  if (n > kMaxText) return static_cast<long>(kMaxText) + 1;
  if (n < -kMaxText) return -static_cast<long>(kMaxText) - 1;
  return static_cast<long>(n);
}

int32_t date(const Value& v, const char* fn) {
  if (v.type != Type::kDate) throwArgumentError(fn);
  return v.julian;
}

Value fnUpper(Value* a, int, const RecordContext&) {
  base::upperAsciiInPlace(ownText(a[0], "UPPER"));
  return std::move(a[0]);
}

Value fnLower(Value* a, int, const RecordContext&) {
  for (char& c : ownText(a[0], "LOWER")) c = base::lowerAscii(c);
  return std::move(a[0]);
}

std::string strOf(Value* a, int n, const char* fn) {
  // The value is read first only to check that the first argument is numeric; with one argument
  // the Value's own width and decimals are used.
  const double value = number(a[0], fn);
  if (n == 1) return xbaseStr(a[0]);
  const long width = count(a[1], fn);
  if (width > 255) throwArgumentError(fn);
  // A negative decimals count is treated as 0.
  const long decimals = n > 2 ? count(a[2], fn) : 0;
  return xbaseStr(value, static_cast<int>(width), static_cast<int>(decimals < 0 ? 0 : decimals));
}

Value fnStr(Value* a, int n, const RecordContext&) { return Value::character(strOf(a, n, "STR")); }

Value fnStrZero(Value* a, int n, const RecordContext&) {
  std::string s = strOf(a, n, "STRZERO");
  // xbaseStr places the minus directly before the digits, so after blanks and minus become zeros
  // it is moved to the front. Example: STRZERO(-5, 4) goes from "  -5" to "0005" to "-005". An
  // overflow of asterisks contains no minus and is left as it is.
  const bool negative = s.find('-') != std::string::npos;
  for (char& c : s) {
    if (c == ' ' || c == '-') c = '0';
  }
  if (negative && !s.empty()) s[0] = '-';
  return Value::character(std::move(s));
}

// YYYYMMDD written here: DTOS is in most date keys.
Value fnDtos(Value* a, int, const RecordContext&) {
  int y, m, d;
  // An invalid Julian day or a year with more than four digits gives eight blanks, the same length
  // as a real DTOS result.
  if (!base::ymdFromJulian(date(a[0], "DTOS"), y, m, d) || y > 9999) return Value::character(std::string(8, ' '));
  std::string s(8, '0');
  // Writes the four year digits from the right, dividing y by 10 each step; years below 1000 get
  // leading zeros.
  for (int i = 3; i >= 0; --i, y /= 10) s[static_cast<size_t>(i)] = static_cast<char>('0' + y % 10);
  s[4] = static_cast<char>('0' + m / 10);
  s[5] = static_cast<char>('0' + m % 10);
  s[6] = static_cast<char>('0' + d / 10);
  s[7] = static_cast<char>('0' + d % 10);
  return Value::character(std::move(s));
}
Value fnDtoc(Value* a, int, const RecordContext&) { return Value::character(xbaseDtoc(date(a[0], "DTOC"))); }
Value fnCtod(Value* a, int, const RecordContext&) { return Value::date(xbaseCtod(text(a[0], "CTOD"))); }
Value fnStod(Value* a, int, const RecordContext&) { return Value::date(base::julianFromDtos(text(a[0], "STOD"))); }

Value fnSubstr(Value* a, int n, const RecordContext&) {
  std::string& s = ownText(a[0], "SUBSTR");
  const long size = static_cast<long>(s.size());
  long start = count(a[1], "SUBSTR");
  // A negative start counts from the end; 0 is the first character.
  if (start > 0)
    --start;
  else if (start < 0)
    start = size + start < 0 ? 0 : size + start;
  if (start >= size) return Value::character({});
  long len = n > 2 ? count(a[2], "SUBSTR") : size - start;
  if (len <= 0) return Value::character({});
  // The length is cut to what remains, so SUBSTR(CITY, 9, 5) returns only the last two characters.
  if (len > size - start) len = size - start;
  s.erase(0, static_cast<size_t>(start));
  s.resize(static_cast<size_t>(len));
  return std::move(a[0]);
}

Value fnLeft(Value* a, int, const RecordContext&) {
  std::string& s = ownText(a[0], "LEFT");
  const long len = count(a[1], "LEFT");
  if (len <= 0) return Value::character({});
  if (static_cast<size_t>(len) < s.size()) s.resize(static_cast<size_t>(len));
  return std::move(a[0]);
}

Value fnRight(Value* a, int, const RecordContext&) {
  const std::string& s = text(a[0], "RIGHT");
  const long len = count(a[1], "RIGHT");
  if (len <= 0) return Value::character({});
  // RIGHT does not own its argument; it copies the whole text or the tail.
  if (static_cast<size_t>(len) >= s.size()) return Value::character(s);
  return Value::character(s.substr(s.size() - static_cast<size_t>(len)));
}

std::string rtrim(const std::string& s) {
  // Only blanks are trimmed here, while ltrim below also drops tab, CR and LF.
  const size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::string ltrim(const std::string& s) {
  const size_t start = s.find_first_not_of(" \t\r\n");
  return start == std::string::npos ? std::string() : s.substr(start);
}

Value fnRtrim(Value* a, int, const RecordContext&) {
  std::string& s = ownText(a[0], "RTRIM");
  const size_t end = s.find_last_not_of(' ');
  s.resize(end == std::string::npos ? 0 : end + 1);
  return std::move(a[0]);
}
Value fnLtrim(Value* a, int, const RecordContext&) { return Value::character(ltrim(text(a[0], "LTRIM"))); }
Value fnAlltrim(Value* a, int, const RecordContext&) { return Value::character(ltrim(rtrim(text(a[0], "ALLTRIM")))); }
Value fnVal(Value* a, int, const RecordContext&) { return xbaseVal(text(a[0], "VAL")); }
Value fnDeleted(Value*, int, const RecordContext& r) { return Value::boolean(r.deleted()); }
Value fnRecno(Value*, int, const RecordContext& r) { return Value::numeric(r.recno(), 7, 0); }

// PADx pads the text form of a character, numeric or date value.
std::string padSource(const Value& v, const char* fn) {
  switch (v.type) {
    case Type::kCharacter: return v.text;
    // A number is padded as its STR() text without the leading blanks: ID (N7) gives "4711", so
    // PADL(ID, 9) is five blanks then "4711".
    case Type::kNumeric: return ltrim(xbaseStr(v));
    case Type::kDate: return xbaseDtoc(v.julian);
    // A logical value has no text form and falls through to the argument error.
    case Type::kLogical: break;
  }
  throwArgumentError(fn);
}

Value pad(Value* a, int n, const char* fn, int where) {
  std::string s = padSource(a[0], fn);
  const long width = count(a[1], fn);
  if (width <= 0) return Value::character({});
  if (width > kMaxText) throwArgumentError(fn);
  // The fill is the first character of a non-empty third argument, otherwise a blank.
  const char fill = n > 2 && !text(a[2], fn).empty() ? a[2].text[0] : ' ';
  const size_t w = static_cast<size_t>(width);
  // Text longer than the width is cut from the right, whatever the alignment.
  if (s.size() >= w) return Value::character(s.substr(0, w));
  const size_t missing = w - s.size();
  // where is -1 for PADR (all fill on the right), 1 for PADL (all on the left), or 0 for centring.
  // Centring puts the odd character on the right: PADC('ab', 5, '-') has 3 missing, 1 left, 2
  // right, giving "-ab--".
  const size_t left = where < 0 ? 0 : (where > 0 ? missing : missing / 2);
  return Value::character(std::string(left, fill) + s + std::string(missing - left, fill));
}

Value fnPadr(Value* a, int n, const RecordContext&) { return pad(a, n, "PADR", -1); }
Value fnPadl(Value* a, int n, const RecordContext&) { return pad(a, n, "PADL", 1); }
Value fnPadc(Value* a, int n, const RecordContext&) { return pad(a, n, "PADC", 0); }

Value fnReplicate(Value* a, int, const RecordContext&) {
  const std::string& s = text(a[0], "REPLICATE");
  const long times = count(a[1], "REPLICATE");
  if (times <= 0 || s.empty()) return Value::character({});
  // The product is formed in double so that it cannot overflow before the check. For example, 'ab'
  // times 40000 is 80000, which exceeds kMaxText.
  if (static_cast<double>(times) * static_cast<double>(s.size()) > kMaxText) throwArgumentError("REPLICATE");
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(times));
  for (long i = 0; i < times; ++i) out += s;
  return Value::character(std::move(out));
}

Value fnSpace(Value* a, int, const RecordContext&) {
  const long len = count(a[0], "SPACE");
  if (len <= 0) return Value::character({});
  if (len > kMaxText) throwArgumentError("SPACE");
  return Value::character(std::string(static_cast<size_t>(len), ' '));
}

Value fnLen(Value* a, int, const RecordContext&) {
  return Value::numeric(static_cast<double>(text(a[0], "LEN").size()));
}

Value fnEmpty(Value* a, int, const RecordContext&) {
  const Value& v = a[0];
  switch (v.type) {
    // Text counts as empty when it holds only blanks, tabs, CR or LF; a number when zero; a date
    // when it is the empty date 0; a logical when false.
    case Type::kCharacter: return Value::boolean(v.text.find_first_not_of(" \t\r\n") == std::string::npos);
    case Type::kNumeric: return Value::boolean(v.number == 0);
    case Type::kDate: return Value::boolean(v.julian == 0);
    case Type::kLogical: return Value::boolean(!v.logical);
  }
  return Value::boolean(true);
}

// Width of a numeric value's integer part, 0 when it has no known width.
int integerWidth(const Value& v) {
  if (v.width <= 0) return 0;
  // Example: N12.2 gives 12 - 3 = 9, so INT(AMOUNT) is reported as width 9. N8.2 gives 5.
  const int w = v.width - (v.decimals > 0 ? v.decimals + 1 : 0);
  return w > 0 ? w : 0;
}

Value fnInt(Value* a, int, const RecordContext&) {
  return Value::numeric(std::trunc(number(a[0], "INT")), integerWidth(a[0]), 0);
}

Value fnRound(Value* a, int, const RecordContext&) {
  const double value = number(a[0], "ROUND");
  const long decimals = count(a[1], "ROUND");
  // Outside ±15 places the value is returned unrounded, with 15 decimals for a large positive
  // count and 0 otherwise. Results carry width 0, so STR() of them uses the default width.
  if (decimals > 15 || decimals < -15) return Value::numeric(value, 0, decimals > 0 ? 15 : 0);
  return Value::numeric(xbaseRound(value, static_cast<int>(decimals)), 0,
                        decimals > 0 ? static_cast<int>(decimals) : 0);
}

Value fnAbs(Value* a, int, const RecordContext&) {
  // The copy keeps the argument's width and decimals, so ABS(NEG) stays N8.2.
  Value v = a[0];
  v.number = std::fabs(number(v, "ABS"));
  return v;
}

Value extreme(Value* a, const char* fn, bool wantMax) {
  if (a[0].type != a[1].type || (a[0].type != Type::kNumeric && a[0].type != Type::kDate)) throwArgumentError(fn);
  const double x = a[0].type == Type::kNumeric ? a[0].number : a[0].julian;
  const double y = a[1].type == Type::kNumeric ? a[1].number : a[1].julian;
  // The whole winning Value is returned, width included: MAX(3, ID) yields ID as N7. On a tie, the
  // first argument wins.
  return (wantMax ? y > x : y < x) ? a[1] : a[0];
}

Value fnMax(Value* a, int, const RecordContext&) { return extreme(a, "MAX", true); }
Value fnMin(Value* a, int, const RecordContext&) { return extreme(a, "MIN", false); }

Value datePart(const Value& v, const char* fn, int part, int width) {
  int ymd[3];
  // An invalid or empty date gives 0, still with the part's width: 5 for YEAR, 3 for MONTH and
  // DAY.
  if (!base::ymdFromJulian(date(v, fn), ymd[0], ymd[1], ymd[2])) return Value::numeric(0, width, 0);
  return Value::numeric(ymd[part], width, 0);
}

Value fnYear(Value* a, int, const RecordContext&) { return datePart(a[0], "YEAR", 0, 5); }
Value fnMonth(Value* a, int, const RecordContext&) { return datePart(a[0], "MONTH", 1, 3); }
Value fnDay(Value* a, int, const RecordContext&) { return datePart(a[0], "DAY", 2, 3); }

Value fnChr(Value* a, int, const RecordContext&) {
  const long code = count(a[0], "CHR");
  // Only the low byte of the code is kept: CHR(321) is 321 & 0xFF = 65, "A". A negative code wraps
  // through unsigned long first.
  return Value::character(std::string(1, static_cast<char>(static_cast<unsigned long>(code) & 0xFF)));
}

Value fnAsc(Value* a, int, const RecordContext&) {
  const std::string& s = text(a[0], "ASC");
  // The byte is read as unsigned, so bytes above 127 give 128 to 255.
  return Value::numeric(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
}

Value fnAt(Value* a, int, const RecordContext&) {
  const std::string& needle = text(a[0], "AT");
  const std::string& hay = text(a[1], "AT");
  if (needle.empty()) return Value::numeric(0);
  const size_t at = hay.find(needle);
  // Positions are 1-based. A missing or empty needle gives 0, so AT('bu', CITY) is 4.
  return Value::numeric(at == std::string::npos ? 0 : static_cast<double>(at + 1));
}

// Keys that sort in reverse: bytes complemented to 256, numbers negated, dates as a falling number.
Value fnDescend(Value* a, int, const RecordContext&) {
  Value v = a[0];
  switch (v.type) {
    case Type::kCharacter:
      // Each byte b becomes (256 - b) & 0xFF: 'A' (0x41) becomes 0xBF, and a zero byte stays zero.
      for (char& c : v.text) c = static_cast<char>((256 - static_cast<unsigned char>(c)) & 0xFF);
      return v;
    case Type::kNumeric: v.number = -v.number; return v;
    // A date becomes a number falling as the date rises, by subtracting the Julian day from a
    // fixed constant; the result is numeric, not a date.
    case Type::kDate: return Value::numeric(5231808.0 - v.julian);
    case Type::kLogical: v.logical = !v.logical; return v;
  }
  return v;
}

// IIF has no entry here. Each row gives the name, the minimum and maximum argument counts, and the
// handler. TRIM shares the RTRIM handler.
constexpr FunctionDef kFunctions[] = {
    {"ABS", 1, 1, fnAbs},
    {"ALLTRIM", 1, 1, fnAlltrim},
    {"ASC", 1, 1, fnAsc},
    {"AT", 2, 2, fnAt},
    {"CHR", 1, 1, fnChr},
    {"CTOD", 1, 1, fnCtod},
    {"DAY", 1, 1, fnDay},
    {"DELETED", 0, 0, fnDeleted},
    {"DESCEND", 1, 1, fnDescend},
    {"DTOC", 1, 1, fnDtoc},
    {"DTOS", 1, 1, fnDtos},
    {"EMPTY", 1, 1, fnEmpty},
    {"INT", 1, 1, fnInt},
    {"LEFT", 2, 2, fnLeft},
    {"LEN", 1, 1, fnLen},
    {"LOWER", 1, 1, fnLower},
    {"LTRIM", 1, 1, fnLtrim},
    {"MAX", 2, 2, fnMax},
    {"MIN", 2, 2, fnMin},
    {"MONTH", 1, 1, fnMonth},
    {"PADC", 2, 3, fnPadc},
    {"PADL", 2, 3, fnPadl},
    {"PADR", 2, 3, fnPadr},
    {"RECNO", 0, 0, fnRecno},
    {"REPLICATE", 2, 2, fnReplicate},
    {"RIGHT", 2, 2, fnRight},
    {"ROUND", 2, 2, fnRound},
    {"RTRIM", 1, 1, fnRtrim},
    {"SPACE", 1, 1, fnSpace},
    {"STOD", 1, 1, fnStod},
    {"STR", 1, 3, fnStr},
    {"STRZERO", 1, 3, fnStrZero},
    {"SUBSTR", 2, 3, fnSubstr},
    {"TRIM", 1, 1, fnRtrim},
    {"UPPER", 1, 1, fnUpper},
    {"VAL", 1, 1, fnVal},
    {"YEAR", 1, 1, fnYear},
};

}  // namespace

const FunctionDef* findFunction(std::string_view name) {
  for (const FunctionDef& f : kFunctions) {
    // The name is compared byte for byte with the upper-case table names, and an exact match wins
    // before any abbreviation is tried.
    if (name == f.name) return &f;
  }
  // xBase reads a function name from its first four letters on.
  if (name.size() < 4) return nullptr;
  const FunctionDef* found = nullptr;
  for (const FunctionDef& f : kFunctions) {
    // An abbreviation must be shorter than the full name; a name longer than any entry, such as
    // UPPERX, never matches. Example: "SUBS" matches only SUBSTR, and "STRZ" matches only STRZERO.
    if (std::strlen(f.name) > name.size() && std::string_view(f.name).substr(0, name.size()) == name) {
      if (found != nullptr) return nullptr;  // ambiguous
      found = &f;
    }
  }
  return found;
}

}  // namespace platform::dbf
