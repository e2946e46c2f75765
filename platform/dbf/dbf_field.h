// Conversions between the bytes of a field in a record and typed values, as xBase does them.
#pragma once

#include <string>
#include <string_view>

#include "platform/dbf/dbf_header.h"
#include "platform/dbf/value.h"

namespace platform::dbf {

// The value of a non-memo field from its raw bytes (f.length bytes). Visual FoxPro's binary fields:
// I and B as numbers, Y as a number with four decimals, T as a date with its milliseconds; the
// _NullFlags field as its bytes.
Value decodeField(const FieldDef& f, const char* raw);
// Writes a value into a non-memo field's bytes; throws DbfError (kEgDataType for a value of the wrong
// type, kEgDataWidth for a number that does not fit) and leaves raw untouched then.
void encodeField(const FieldDef& f, const Value& v, char* raw);
// Field values in a whole record image, with the field's null bit: a null field reads as the null
// value of its type, a value written sets or clears the bit (a null value in a field that cannot be
// null is written empty).
bool fieldIsNull(const DbfHeader& h, const FieldDef& f, const char* record);
void setFieldNull(const DbfHeader& h, const FieldDef& f, char* record, bool null);
Value nullValue(const FieldDef& f);
Value readField(const DbfHeader& h, const FieldDef& f, const char* record);
void writeField(const DbfHeader& h, const FieldDef& f, const Value& v, char* record);
// A new record: every field empty (blanks in text fields, zeros in binary ones), none null.
std::string blankRecord(const DbfHeader& h);

// The block number a memo field points at (0 = no memo).
uint32_t decodeMemoBlock(const FieldDef& f, const char* raw);
void encodeMemoBlock(const FieldDef& f, uint32_t block, char* raw);
// Numeric text of a field: right-aligned in width with decimals; false when it does not fit.
bool formatNumericField(double n, int width, int decimals, std::string& out);
// The number in a numeric field's text (blank or unreadable: 0).
double parseNumericField(std::string_view text);

}  // namespace platform::dbf
