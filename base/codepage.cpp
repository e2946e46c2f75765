/*
 * Converts between code page 850, Windows-1252, UTF-8 and UTF-16 by passing each character through
 * a Unicode value. The high half of a byte is looked up in a 128- or 32-entry table. A value is
 * turned back into a byte by a linear search of the same table, or encoded as UTF-8. Bytes below
 * 0x80 map to themselves in every direction. A value with no target byte, an unassigned
 * Windows-1252 byte and malformed UTF-8 each become a single '?'.
 */
#include "base/codepage.h"

#include <array>
#include <cstdint>

namespace base {
namespace {

// Unicode of the bytes 0x80-0xFF of code page 850 (0x00-0x7F are ASCII).
constexpr std::array<char16_t, 128> kCp850High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Unicode of the bytes 0x80-0x9F of Windows-1252; 0 = unassigned. 0xA0-0xFF are Latin-1.
constexpr std::array<char16_t, 32> kCp1252C1 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98
};

// Only fromCp1252 returns this, for a zero table entry, and its callers test for it before any
// reverse lookup.
constexpr char16_t kNone = 0xFFFF;

// c - 0x80 indexes the table, so 0x80 reads entry 0 and 0xFF reads entry 127.
char16_t fromCp850(unsigned char c) { return c < 0x80 ? c : kCp850High[c - 0x80]; }

char16_t fromCp1252(unsigned char c) {
  // Only 0x80-0x9F need the table; every other byte has the same numeric value in Unicode.
  if (c < 0x80 || c >= 0xA0) return c;
  char16_t u = kCp1252C1[c - 0x80];
  return u == 0 ? kNone : u;
}

// Reverse lookups over the small tables; '?' when the character has no byte there.
char toCp850(char32_t u) {
  if (u < 0x80) return static_cast<char>(u);
  for (size_t i = 0; i < kCp850High.size(); ++i) {
    if (kCp850High[i] == u) return static_cast<char>(0x80 + i);
  }
  return '?';
}

char toCp1252(char32_t u) {
  // Values from 0x80 to 0x9F and above 0xFF are found only through the table search below.
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
  for (size_t i = 0; i < kCp1252C1.size(); ++i) {
    if (kCp1252C1[i] != 0 && kCp1252C1[i] == u) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// Writes one to three bytes, which covers every char16_t passed in. For example, 0x00E4 is below
// 0x800, so it becomes 0xC0|0x03 = 0xC3 followed by 0x80|0x24 = 0xA4.
void appendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// Decodes one UTF-8 character at text[pos] and moves pos past it; an invalid sequence (bad lead byte,
// missing continuation, overlong form, surrogate, beyond U+10FFFF) gives kInvalid and skips the lead
// byte and the continuation bytes that belonged to it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Every caller loops while pos < text.size(), so the lead byte read here is in range. Each path
// moves pos forward by at least one byte, which ends those loops.
char32_t decodeUtf8(std::string_view text, size_t& pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int len;
  char32_t u;
  char32_t min;
  // 0xC0 and 0xC1 could only start an overlong two-byte form, and leads above 0xF4 exceed
  // U+10FFFF. Both fall to the invalid branch, so "\xC0\xAF" gives two '?'.
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2, u = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3, u = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4, u = lead & 0x07, min = 0x10000;
  } else {
    ++pos;
    return kInvalid;
  }
  size_t i = pos + 1;
  for (int k = 1; k < len; ++k, ++i) {
    // pos stops at the offending byte, so it is read again as the start of the next character:
    // "\xC3(" gives '?' then '('.
    if (i >= text.size() || (byte(i) & 0xC0) != 0x80) {
      pos = i;
      return kInvalid;
    }
    u = (u << 6) | (byte(i) & 0x3F);
  }
  pos = i;
  // These checks run after pos has passed the whole sequence, so an overlong, surrogate or
  // too-large value costs one '?'. For example, "\xE0\x80\x80" decodes to 0, which is below min
  // 0x800.
  if (u < min || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return kInvalid;
  return u;
}

}  // namespace

std::string cp850ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One output byte per input byte; a code page 850 character absent from Windows-1252 becomes
  // '?'.
  for (unsigned char c : text) out += toCp1252(fromCp850(c));
  return out;
}

std::string cp1252ToCp850(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    char16_t u = fromCp1252(c);
    out += u == kNone ? '?' : toCp850(u);
  }
  return out;
}

std::string cp850ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) appendUtf8(out, fromCp850(c));
  return out;
}

std::string cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    char16_t u = fromCp1252(c);
    if (u == kNone) {
      out += '?';
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

std::string utf8ToCp850(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t u = decodeUtf8(text, pos);
    out += u == kInvalid ? '?' : toCp850(u);
  }
  return out;
}

std::u16string cp850ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (unsigned char c : text) out += fromCp850(c);
  return out;
}

std::string utf16ToCp850(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // A high surrogate followed by a low one gives one '?' for both units; a lone half of either
    // kind takes the else branch.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;  // a pair: beyond the BMP, never in code page 850
      out += '?';
    } else {
      out += (u >= 0xD800 && u <= 0xDFFF) ? '?' : toCp850(u);
    }
  }
  return out;
}

std::string utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t u = decodeUtf8(text, pos);
    out += u == kInvalid ? '?' : toCp1252(u);
  }
  return out;
}

bool isUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    // Stops at the first malformed sequence; the empty text counts as UTF-8.
    if (decodeUtf8(text, pos) == kInvalid) return false;
  }
  return true;
}

}  // namespace base
