// How the keys of an order are written, apart from any file: an NTX file's keys (text; numbers as
// STR() with the leading blanks as zeros and negatives re-coded digit by digit, so that they sort)
// or a CDX tag's (text; numbers and dates as sortable doubles).
#pragma once

#include <string>

#include "platform/dbf/value.h"

namespace platform::dbf {

struct TagDefinition;

struct KeyFormat {
  bool cdx = false;
  Value::Type type = Value::Type::kCharacter;  // what the key expression yields
  int length = 0;
  int decimals = 0;  // NTX numbers

  // The format of a new NTX file or CDX tag of this definition (lengths as the format fixes them).
  static KeyFormat ntx(const TagDefinition& def);
  static KeyFormat cdxTag(const TagDefinition& def);

  // The key bytes of an evaluated key value, `length` of them, into out. A CDX key must be of the
  // format's type (else DbfError kEgDataType naming `file`).
  void encode(const Value& key, char* out, const std::string& file) const;
  std::string encode(const Value& key, const std::string& file) const;
};

namespace ntx {

// The xBase STR() text of a number in width characters with decimals places ("*" when it does not fit).
std::string strNumber(double value, int width, int decimals);
// The NTX key of a number: STR() with leading blanks as zeros, negatives re-coded digit by digit.
std::string numberKey(double value, int width, int decimals);

}  // namespace ntx

namespace cdx {

// Numeric and date keys: the big-endian IEEE double, sign bit flipped for positives, all bits
// flipped for negatives, so that the bytes compare as the numbers do.
std::string encodeDouble(double value);

}  // namespace cdx

}  // namespace platform::dbf
