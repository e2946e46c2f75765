// A typed xBase value: what a field holds and what a key expression yields.
#pragma once

#include <cstdint>
#include <string>

namespace platform::dbf {

struct Value {
  enum class Type { kCharacter, kNumeric, kDate, kLogical };

  Type type = Type::kCharacter;
  std::string text;    // Character and memo contents: raw code page 850 bytes, blanks kept
  double number = 0;   // Numeric
  int width = 0;       // Numeric: field width or STR() length (0 = unknown, use 10)
  int decimals = 0;    // Numeric: decimals
  int32_t julian = 0;  // Date: julian day number, 0 = empty date
  int32_t millis = 0;  // Date: milliseconds since midnight, of a date-time field (Visual FoxPro T)
  bool logical = false;
  // The null value of a nullable field (Visual FoxPro): read as the empty value of its type; writing
  // it makes the field null, writing any other value clears that.
  bool null = false;

  static Value character(std::string s) {
    Value v;
    v.type = Type::kCharacter;
    v.text = std::move(s);
    return v;
  }
  static Value numeric(double n, int width = 0, int decimals = 0) {
    Value v;
    v.type = Type::kNumeric;
    v.number = n;
    v.width = width;
    v.decimals = decimals;
    return v;
  }
  static Value date(int32_t julian) {
    Value v;
    v.type = Type::kDate;
    v.julian = julian;
    return v;
  }
  static Value dateTime(int32_t julian, int32_t millis) {
    Value v = date(julian);
    v.millis = millis;
    return v;
  }
  static Value boolean(bool b) {
    Value v;
    v.type = Type::kLogical;
    v.logical = b;
    return v;
  }
};

}  // namespace platform::dbf
