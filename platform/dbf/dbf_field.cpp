/*
 * Converts single DBF field values between a record's raw bytes and Value, and builds the blank
 * record those conversions start from. Text types (C, N, F, D, L) are ASCII padded with spaces; I,
 * B, Y and T are little-endian binary; null state lives apart from the field bytes, in bits at
 * DbfHeader::nullFlagsOffset. readField and writeField check that null bit first and otherwise go
 * through decodeField and encodeField, which pick the format by the field's type letter.
 */
#include "platform/dbf/dbf_field.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/byte_order.h"
#include "base/julian.h"
#include "base/xbase_number.h"
#include "platform/dbf/error.h"

namespace platform::dbf {

namespace {

constexpr double kCurrencyScale = 10000;             // Y: an int64 of ten-thousandths
constexpr int32_t kMillisPerDay = 24 * 3600 * 1000;  // T: milliseconds since midnight

}  // namespace

// Reads numeric text loosely: spaces around it are trimmed and a comma counts as the decimal
// point. Blank, unreadable or non-finite text gives 0 instead of an error, and text past 63
// characters is cut off.
double parseNumericField(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  if (b == e) return 0;
  char buf[64];
  const size_t n = std::min<size_t>(e - b, sizeof buf - 1);
  std::memcpy(buf, text.data() + b, n);
  buf[n] = 0;
  for (size_t i = 0; i < n; ++i) {
    if (buf[i] == ',') buf[i] = '.';
  }
  // The usual digits go through from_chars; anything else (a '+', hex, "inf") as strtod reads it.
  double v = 0;
  const auto res = std::from_chars(buf, buf + n, v);
  // from_chars must take the whole text; otherwise strtod reads the longest prefix it can, so
  // "12x" gives 12 and "x" gives 0.
  if (res.ec != std::errc() || res.ptr != buf + n) {
    char* end = nullptr;
    v = std::strtod(buf, &end);
    if (end == buf) return 0;
  }
  if (!std::isfinite(v)) return 0;
  return v;
}

bool formatNumericField(double n, int width, int decimals, std::string& out) {
  // On false, out is untouched: a non-finite value, a width outside 1..64 or text wider than the
  // field. Otherwise out is exactly width characters, right-aligned, so text "3.14" at width 6
  // gets two leading spaces.
  if (!std::isfinite(n) || width <= 0 || width > 64) return false;
  // ROUND's rule: halves away from zero on the value as written (2.675 -> 2.68), though the binary
  // double lies just below; a value that rounds to zero has no sign.
  const std::string text = base::fixedText(n, decimals);
  if (text.empty() || text.size() > static_cast<size_t>(width)) return false;
  out.assign(static_cast<size_t>(width) - text.size(), ' ');
  out += text;
  return true;
}

Value decodeField(const FieldDef& f, const char* raw) {
  const std::string_view text(raw, static_cast<size_t>(f.length));
  switch (f.type) {
    case 'C': return Value::character(std::string(text));
    case 'N':
    case 'F': return Value::numeric(parseNumericField(text), f.length, f.decimals);
    case 'D': return Value::date(base::julianFromDtos(text));
    // True only for T, t, Y or y in the first byte; F, a space or anything else is false.
    case 'L': return Value::boolean(text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y');
    case 'I': return Value::numeric(static_cast<int32_t>(base::getLe32(base::bytes(raw))), 11, 0);
    case 'B': {
      const uint64_t bits = base::getLe64(base::bytes(raw));
      double d = 0;
      std::memcpy(&d, &bits, sizeof d);
      return Value::numeric(std::isfinite(d) ? d : 0, 20, f.decimals);
    }
    case 'Y': {
      const auto units = static_cast<int64_t>(base::getLe64(base::bytes(raw)));
      // Raw units 12345 read as 1.2345.
      return Value::numeric(static_cast<double>(units) / kCurrencyScale, 20, 4);
    }
    case 'T': {
      const auto day = static_cast<int32_t>(base::getLe32(base::bytes(raw)));
      const auto millis = static_cast<int32_t>(base::getLe32(base::bytes(raw + 4)));
      // A day of 0 or less is an empty date; a time outside 0..86,399,999 ms reads as midnight.
      if (day <= 0) return Value::date(0);
      return Value::dateTime(day, millis >= 0 && millis < kMillisPerDay ? millis : 0);
    }
    case '0': return Value::character(std::string(text));
    default: throw DbfError(kEgDataType, "Unsupported field type", f.name);
  }
}

void encodeField(const FieldDef& f, const Value& v, char* raw) {
  const size_t len = static_cast<size_t>(f.length);
  switch (f.type) {
    case 'C': {
      if (v.type != Value::Type::kCharacter) throw DbfError(kEgDataType, "Data type error", f.name);
      // Longer text is cut to the field, shorter text padded with spaces.
      const size_t n = std::min(len, v.text.size());
      std::memcpy(raw, v.text.data(), n);
      std::memset(raw + n, ' ', len - n);
      return;
    }
    case 'N':
    case 'F': {
      if (v.type != Value::Type::kNumeric) throw DbfError(kEgDataType, "Data type error", f.name);
      std::string s;
      if (!formatNumericField(v.number, f.length, f.decimals, s))
        throw DbfError(kEgDataWidth, "Data width error", f.name);
      // formatNumericField made s exactly f.length characters.
      std::memcpy(raw, s.data(), len);
      return;
    }
    case 'D': {
      if (v.type != Value::Type::kDate) throw DbfError(kEgDataType, "Data type error", f.name);
      const std::string s = base::dtosFromJulian(v.julian);
      std::memcpy(raw, s.data(), 8);
      return;
    }
    case 'L':
      if (v.type != Value::Type::kLogical) throw DbfError(kEgDataType, "Data type error", f.name);
      raw[0] = v.logical ? 'T' : 'F';
      return;
    case 'I': {
      if (v.type != Value::Type::kNumeric) throw DbfError(kEgDataType, "Data type error", f.name);
      const double n = std::round(v.number);
      // The range test is negated so that NaN also fails it.
      if (!(n >= INT32_MIN && n <= INT32_MAX)) throw DbfError(kEgDataWidth, "Data width error", f.name);
      base::putLe32(base::bytes(raw), static_cast<uint32_t>(static_cast<int32_t>(n)));
      return;
    }
    case 'B': {
      if (v.type != Value::Type::kNumeric) throw DbfError(kEgDataType, "Data type error", f.name);
      if (!std::isfinite(v.number)) throw DbfError(kEgDataWidth, "Data width error", f.name);
      uint64_t bits = 0;
      std::memcpy(&bits, &v.number, sizeof bits);
      base::putLe64(base::bytes(raw), bits);
      return;
    }
    case 'Y': {
      if (v.type != Value::Type::kNumeric) throw DbfError(kEgDataType, "Data type error", f.name);
      // 1.23456 becomes 12345.6 units and rounds to 12346, which reads back as 1.2346.
      const double units = std::round(v.number * kCurrencyScale);
      // The largest currency value, 922337203685477.5807, is past what a double holds exactly.
      if (!(std::fabs(units) < 9.2e18)) throw DbfError(kEgDataWidth, "Data width error", f.name);
      base::putLe64(base::bytes(raw), static_cast<uint64_t>(static_cast<int64_t>(units)));
      return;
    }
    case 'T': {
      if (v.type != Value::Type::kDate) throw DbfError(kEgDataType, "Data type error", f.name);
      // An empty date writes zeros to both halves, which decodeField reads back as empty; an
      // out-of-range time is written as 0.
      const bool empty = v.julian <= 0;
      const int32_t millis = v.millis >= 0 && v.millis < kMillisPerDay ? v.millis : 0;
      base::putLe32(base::bytes(raw), empty ? 0 : static_cast<uint32_t>(v.julian));
      base::putLe32(base::bytes(raw + 4), empty ? 0 : static_cast<uint32_t>(millis));
      return;
    }
    case '0': throw DbfError(kEgReadOnly, "System field", f.name);
    default: throw DbfError(kEgDataType, "Unsupported field type", f.name);
  }
}

bool fieldIsNull(const DbfHeader& h, const FieldDef& f, const char* record) {
  // nullBit counts from the first null-flag byte, so bit 10 is bit 2 of the byte at
  // nullFlagsOffset + 1; a field or table without null flags is never null.
  if (f.nullBit < 0 || h.nullFlagsOffset < 0) return false;
  return (static_cast<uint8_t>(record[h.nullFlagsOffset + f.nullBit / 8]) >> (f.nullBit % 8)) & 1;
}

void setFieldNull(const DbfHeader& h, const FieldDef& f, char* record, bool null) {
  if (f.nullBit < 0 || h.nullFlagsOffset < 0) return;
  auto& byte = reinterpret_cast<uint8_t&>(record[h.nullFlagsOffset + f.nullBit / 8]);
  const auto bit = static_cast<uint8_t>(1u << (f.nullBit % 8));
  // Only this field's bit changes; the others in the byte are kept.
  byte = static_cast<uint8_t>(null ? byte | bit : byte & ~bit);
}

// Gives the type's empty value with null set: zero with the field's width, an empty date, false,
// spaces for C and an empty string for any other type.
Value nullValue(const FieldDef& f) {
  Value v;
  switch (f.type) {
    case 'N':
    case 'F': v = Value::numeric(0, f.length, f.decimals); break;
    case 'I': v = Value::numeric(0, 11, 0); break;
    case 'B': v = Value::numeric(0, 20, f.decimals); break;
    case 'Y': v = Value::numeric(0, 20, 4); break;
    case 'D':
    case 'T': v = Value::date(0); break;
    case 'L': v = Value::boolean(false); break;
    default: v = Value::character(f.type == 'C' ? std::string(static_cast<size_t>(f.length), ' ') : std::string());
  }
  v.null = true;
  return v;
}

Value readField(const DbfHeader& h, const FieldDef& f, const char* record) {
  // A null field's bytes are not decoded.
  if (fieldIsNull(h, f, record)) return nullValue(f);
  return decodeField(f, record + f.offset);
}

void writeField(const DbfHeader& h, const FieldDef& f, const Value& v, char* record) {
  if (v.null) {
    // Null leaves the field's bytes as in a blank record, built whole for this one field.
    const std::string blank = blankRecord(h);
    std::memcpy(record + f.offset, blank.data() + f.offset, static_cast<size_t>(f.length));
  } else {
    encodeField(f, v, record + f.offset);
  }
  // The bit is set or cleared on each write, so writing a value ends an earlier null.
  setFieldNull(h, f, record, v.null);
}

std::string blankRecord(const DbfHeader& h) {
  // Starts all spaces. Types kept as text stay that way, and the bytes of every other field are
  // zeroed: D other than 8 bytes, M or G other than 10 bytes, and I, B, Y, T or any unlisted type.
  std::string r(h.recordLength, ' ');
  for (const FieldDef& f : h.fields) {
    const bool text = f.type == 'C' || f.type == 'N' || f.type == 'F' || f.type == 'L' ||
                      (f.type == 'D' && f.length == 8) || ((f.type == 'M' || f.type == 'G') && f.length == 10);
    if (!text) std::memset(r.data() + f.offset, 0, static_cast<size_t>(f.length));
    // An empty V or Q value is one shorter than its field (Visual FoxPro's length bit).
    if (f.lengthBit >= 0 && h.nullFlagsOffset >= 0) {
      r[static_cast<size_t>(h.nullFlagsOffset + f.lengthBit / 8)] |= static_cast<char>(1u << (f.lengthBit % 8));
    }
  }
  return r;
}

uint32_t decodeMemoBlock(const FieldDef& f, const char* raw) {
  // A 4-byte field holds the block number in little-endian binary; other lengths hold it as
  // decimal text.
  if (f.length == 4) return base::getLe32(base::bytes(raw));
  uint32_t block = 0;
  for (int i = 0; i < f.length; ++i) {
    const char c = raw[i];
    // Spaces are skipped wherever they stand and any other non-digit gives 0, so "  12 " reads 12
    // and " 1A " reads 0.
    if (c >= '0' && c <= '9')
      block = block * 10 + static_cast<uint32_t>(c - '0');
    else if (c != ' ')
      return 0;
  }
  return block;
}

void encodeMemoBlock(const FieldDef& f, uint32_t block, char* raw) {
  if (f.length == 4) {
    base::putLe32(base::bytes(raw), block);
    return;
  }
  const size_t len = static_cast<size_t>(f.length);
  // Block 0 is written all blank, which decodeMemoBlock reads back as 0.
  if (block == 0) {
    std::memset(raw, ' ', len);
    return;
  }
  char buf[32];
  // Right-aligned in the field: block 42 in a 10-byte field is eight spaces and "42"; with more
  // digits than the field has bytes, only the leading ones fit.
  const int n = std::snprintf(buf, sizeof buf, "%*u", f.length, block);
  std::memcpy(raw, buf, std::min(len, static_cast<size_t>(n)));
}

}  // namespace platform::dbf
