/*
 * Turns evaluated key values into the fixed-length key bytes of an NTX file or a CDX tag.
 * KeyFormat::ntx and KeyFormat::cdxTag fix the slot length for each key type, and encode writes
 * one value into such a slot. Text is cut or padded. NTX numbers become zero-filled STR() text
 * with negative digits re-coded, and NTX dates become date text. CDX numbers and dates become
 * byte-comparable doubles. The string functions in the ntx and cdx namespaces wrap the in-place
 * helpers with a buffer of the right size.
 */
#include "platform/dbf/key_format.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "base/julian.h"
#include "platform/dbf/error.h"
#include "platform/dbf/index.h"

namespace platform::dbf {

namespace {

// STR() of a number into exactly width characters (width asterisks when it does not fit).
void strNumberInto(double value, int width, int decimals, char* out) {
  if (decimals < 0) decimals = 0;
  // Prefilling with asterisks means each early return leaves the overflow form: a non-finite
  // value, a failed to_chars, or text longer than width.
  std::memset(out, '*', static_cast<size_t>(width));
  if (!std::isfinite(value)) return;
  double scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const double scaled = std::fabs(value) * scale;
  char text[400];
  char* end = text;
  // Below 9e15 the scaled value is held exactly as an integer, so rounding is done in uint64.
  // Larger values go to to_chars fixed formatting, which rounds itself.
  if (scaled < 9e15) {
    // Half away from zero, forgiving the binary error of values such as 1.005.
    const uint64_t r = static_cast<uint64_t>(std::floor(scaled + 0.5 + scaled * 4e-16));
    const uint64_t p = static_cast<uint64_t>(scale);
    // The sign is written only for a nonzero rounded result, so -0.001 with two decimals gives
    // "0.00", not "-0.00".
    if (value < 0 && r != 0) *end++ = '-';
    end = std::to_chars(end, text + sizeof text, r / p).ptr;
    if (decimals > 0) {
      *end++ = '.';
      char frac[24];
      char* fracEnd = std::to_chars(frac, frac + sizeof frac, r % p).ptr;
      const int digits = static_cast<int>(fracEnd - frac);
      // Leading zeros of the fraction are restored. For example, 3.05 with two decimals gives r
      // 305 and p 100; the fraction 5 has one digit, so one '0' is added, giving "3.05".
      for (int i = digits; i < decimals; ++i) *end++ = '0';
      std::memcpy(end, frac, static_cast<size_t>(digits));
      end += digits;
    }
  } else {
    const auto res = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) return;
    end = res.ptr;
  }
  const int len = static_cast<int>(end - text);
  // Text that does not fit leaves the width asterisks.
  if (len > width) return;
  std::memset(out, ' ', static_cast<size_t>(width - len));
  std::memcpy(out + (width - len), text, static_cast<size_t>(len));
}

void numberKeyInto(double value, int width, int decimals, char* s) {
  strNumberInto(value, width, decimals, s);
  int i = 0;
  while (i < width && s[i] == ' ') s[i++] = '0';
  // For a negative, the '-' becomes '0' and every digit d, including the filled zeros, becomes '0'
  // - d - 4, a byte from 35 to 44. These bytes sort below '0', so negatives precede positives, and
  // larger digits give smaller bytes. For example, at width 3, -7 sorts before -5.
  if (i < width && s[i] == '-') {
    s[i] = '0';
    for (int k = 0; k < width; ++k) {
      if (s[k] >= '0' && s[k] <= '9') s[k] = static_cast<char>('0' - (s[k] - '0') - 4);
    }
  }
}

void encodeDoubleInto(double value, char* out) {
  // -0.0 compares equal to 0, so this stores +0 and both zeros encode alike.
  if (value == 0) value = 0;  // no negative zero
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Positives get the sign bit set, so they sort above all negatives. Negatives have every bit
  // inverted, so a larger magnitude gives smaller bytes.
  bits = (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
  // Bytes go out most significant first, so an unsigned byte comparison matches numeric order.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(bits >> (56 - 8 * i));
}

// Text into a slot: cut, or padded with `fill`.
void textInto(const std::string& text, int length, char fill, char* out) {
  // Longer text is cut to length; shorter text is padded with fill.
  const size_t n = std::min(text.size(), static_cast<size_t>(length));
  std::memcpy(out, text.data(), n);
  std::memset(out + n, fill, static_cast<size_t>(length) - n);
}

}  // namespace

namespace ntx {

std::string strNumber(double value, int width, int decimals) {
  // A width of zero or less falls back to 10.
  if (width <= 0) width = 10;
  std::string s(static_cast<size_t>(width), ' ');
  strNumberInto(value, width, decimals, s.data());
  return s;
}

std::string numberKey(double value, int width, int decimals) {
  if (width <= 0) width = 10;
  std::string s(static_cast<size_t>(width), ' ');
  numberKeyInto(value, width, decimals, s.data());
  return s;
}

}  // namespace ntx

namespace cdx {

std::string encodeDouble(double value) {
  std::string out(8, '\0');
  encodeDoubleInto(value, out.data());
  return out;
}

}  // namespace cdx

KeyFormat KeyFormat::ntx(const TagDefinition& def) {
  KeyFormat f;
  f.type = def.keyType;
  switch (def.keyType) {
    case Value::Type::kCharacter: f.length = def.keyLength; break;
    case Value::Type::kNumeric:
      // A numeric key with no positive keyLength gets 10 characters.
      f.length = def.keyLength > 0 ? def.keyLength : 10;
      f.decimals = def.keyDecimals;
      break;
    case Value::Type::kDate: f.length = 8; break;
    case Value::Type::kLogical: f.length = 1; break;
  }
  return f;
}

KeyFormat KeyFormat::cdxTag(const TagDefinition& def) {
  KeyFormat f;
  f.cdx = true;
  f.type = def.keyType;
  switch (def.keyType) {
    case Value::Type::kCharacter: f.length = def.keyLength; break;
    case Value::Type::kNumeric:
    // Numbers and dates in a CDX tag always take the 8 bytes of a double, whatever keyLength says.
    case Value::Type::kDate: f.length = 8; break;
    case Value::Type::kLogical: f.length = 1; break;
  }
  return f;
}

void KeyFormat::encode(const Value& v, char* out, const std::string& file) const {
  if (cdx) {
    // A CDX key must match the format's type. The NTX branch below switches on the value's own
    // type without this check.
    if (v.type != type) throw DbfError(kEgDataType, "Key type differs from the index", file);
    switch (v.type) {
      case Value::Type::kCharacter: return textInto(v.text, length, ' ', out);
      case Value::Type::kNumeric: return encodeDoubleInto(v.number, out);
      case Value::Type::kDate: return encodeDoubleInto(static_cast<double>(v.julian), out);
      // Logicals are padded with blanks here but with NUL bytes in the NTX branch.
      case Value::Type::kLogical: return textInto(v.logical ? "T" : "F", length, ' ', out);
    }
    return;
  }
  switch (v.type) {
    case Value::Type::kCharacter: return textInto(v.text, length, ' ', out);
    case Value::Type::kNumeric: return numberKeyInto(v.number, length, decimals, out);
    // NTX dates are stored as the text from dtosFromJulian, NUL-padded to length.
    case Value::Type::kDate: return textInto(base::dtosFromJulian(v.julian), length, '\0', out);
    case Value::Type::kLogical: return textInto(v.logical ? "T" : "F", length, '\0', out);
  }
}

std::string KeyFormat::encode(const Value& v, const std::string& file) const {
  std::string k(static_cast<size_t>(length), '\0');
  encode(v, k.data(), file);
  return k;
}

}  // namespace platform::dbf
