#include "platform/dbf/dbf_field.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/byte_order.h"
#include "base/julian.h"
#include "platform/dbf/error.h"

namespace platform::dbf {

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
  if (res.ec != std::errc() || res.ptr != buf + n) {
    char* end = nullptr;
    v = std::strtod(buf, &end);
    if (end == buf) return 0;
  }
  if (!std::isfinite(v)) return 0;
  return v;
}

bool formatNumericField(double n, int width, int decimals, std::string& out) {
  if (!std::isfinite(n) || width <= 0 || width > 64) return false;
  // Halves round away from zero in decimal, as the stored text shows them (12.345 -> 12.35), though the
  // binary double lies just below.
  const double scale = std::pow(10.0, decimals);
  double scaled = n * scale;
  scaled += std::copysign(std::fabs(scaled) * 8 * std::numeric_limits<double>::epsilon(), scaled);
  const double rounded = std::fabs(scaled) < 1e15 ? std::round(scaled) / scale : n;
  char buf[128];
  const auto res = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return false;
  int len = static_cast<int>(res.ptr - buf);
  // A value that rounds to zero is written without a sign.
  bool allZero = true;
  for (int i = 0; i < len; ++i) {
    if (buf[i] >= '1' && buf[i] <= '9') allZero = false;
  }
  if (allZero && len > 1 && buf[0] == '-') {
    std::memmove(buf, buf + 1, static_cast<size_t>(len - 1));
    --len;
  }
  if (len > width) return false;
  out.assign(static_cast<size_t>(width - len), ' ');
  out.append(buf, static_cast<size_t>(len));
  return true;
}

Value decodeField(const FieldDef& f, const char* raw) {
  const std::string_view text(raw, static_cast<size_t>(f.length));
  switch (f.type) {
    case 'C': return Value::character(std::string(text));
    case 'N':
    case 'F': return Value::numeric(parseNumericField(text), f.length, f.decimals);
    case 'D': return Value::date(base::julianFromDtos(text));
    case 'L': return Value::boolean(text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y');
    default: throw DbfError(kEgDataType, "Unsupported field type", f.name);
  }
}

void encodeField(const FieldDef& f, const Value& v, char* raw) {
  const size_t len = static_cast<size_t>(f.length);
  switch (f.type) {
    case 'C': {
      if (v.type != Value::Type::kCharacter) throw DbfError(kEgDataType, "Data type error", f.name);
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
    default: throw DbfError(kEgDataType, "Unsupported field type", f.name);
  }
}

uint32_t decodeMemoBlock(const FieldDef& f, const char* raw) {
  if (f.length == 4) return base::getLe32(base::bytes(raw));
  uint32_t block = 0;
  for (int i = 0; i < f.length; ++i) {
    const char c = raw[i];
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
  if (block == 0) {
    std::memset(raw, ' ', len);
    return;
  }
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%*u", f.length, block);
  std::memcpy(raw, buf, std::min(len, static_cast<size_t>(n)));
}

}  // namespace platform::dbf
