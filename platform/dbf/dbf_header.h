// The header of a DBF file: the 32-byte table descriptor, the 32-byte field descriptors and the 0x0D
// terminator, as dBase III and FoxPro 2.x write them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock/clock.h"

namespace platform::dbf {

enum class MemoKind { kNone, kDbt, kFpt };

struct FieldDef {
  std::string name;  // upper case, at most 10 characters
  // C N F D L M; read from Visual FoxPro tables also I (int32), B (double), Y (currency), T (date-time)
  // and 0 (the hidden _NullFlags)
  char type = 'C';
  int length = 0;
  int decimals = 0;
  uint32_t offset = 0;  // in the record, after the deleted flag (set by the header)
  // Visual FoxPro tables only (set by the header): the field flags, and the bits of the field in the
  // record's _NullFlags, -1 for none.
  uint8_t flags = 0;
  int nullBit = -1;    // set: the field is null
  int lengthBit = -1;  // V and Q fields: the value is shorter than the field

  static constexpr uint8_t kFlagSystem = 0x01;
  static constexpr uint8_t kFlagNullable = 0x02;
  static constexpr uint8_t kFlagBinary = 0x04;
  static constexpr uint8_t kFlagAutoIncrement = 0x0C;
  bool autoIncrement() const { return type == 'I' && (flags & kFlagAutoIncrement) == kFlagAutoIncrement; }
};

struct DbfHeader {
  // 0x03 plain, 0x83 dBase III with DBT, 0xF5 FoxPro with FPT, 0x30 0x31 0x32 Visual FoxPro (0x31 with
  // an autoincrement field, 0x32 with V or Q fields)
  uint8_t version = 0x03;
  int year = 0, month = 0, day = 0;  // date of last update
  uint32_t recordCount = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  uint8_t tableFlags = 0;    // FoxPro: 0x01 structural CDX present
  uint8_t codePageMark = 0;  // language driver id
  std::vector<FieldDef> fields;
  int nullFlagsOffset = -1;  // the _NullFlags field's offset in the record; -1 without one

  static constexpr uint8_t kFlagCdx = 0x01;
  static constexpr char kEofByte = 0x1A;
  static constexpr int kMaxFields = 255;

  bool visualFoxPro() const { return version == 0x30 || version == 0x31 || version == 0x32; }
  // Where field i's descriptor lies in the file (its autoincrement counter at +19, step at +23).
  static uint64_t descriptorOffset(size_t i) { return 32 + 32 * static_cast<uint64_t>(i); }
  MemoKind memoKind() const;
  bool hasMemoFields() const;
  int fieldIndex(std::string_view upperName) const;  // -1 when absent

  // Parses the fixed part (32 bytes) and then the whole header; throws DbfError(kEgCorruption) with
  // the file name when something does not add up.
  static DbfHeader parseFixed(const uint8_t* bytes32, const std::string& file);
  void parseFields(const uint8_t* bytes, size_t size, const std::string& file);
  // Checks the descriptors against the record length and header length, fills the offsets.
  void validate(const std::string& file);

  // Builds a header for a new table dated today; throws DbfError(kEgArg) for a field list that is
  // not valid.
  static DbfHeader forNewTable(const std::vector<FieldDef>& fields, MemoKind memo, uint8_t codePageMark,
                               const platform::clock::Clock& clock);

  std::string serialize() const;  // whole header, headerLength bytes
  // Bytes 1..7 (date, count) as written on every append.
  void encodeDateAndCount(uint8_t out[7]) const;
  void setToday(const platform::clock::Clock& clock);
};

}  // namespace platform::dbf
