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
  char type = 'C';   // C N F D L M
  int length = 0;
  int decimals = 0;
  uint32_t offset = 0;  // in the record, after the deleted flag (set by the header)
};

struct DbfHeader {
  uint8_t version = 0x03;            // 0x03 plain, 0x83 dBase III with DBT, 0xF5 FoxPro with FPT
  int year = 0, month = 0, day = 0;  // date of last update
  uint32_t recordCount = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  uint8_t tableFlags = 0;    // FoxPro: 0x01 structural CDX present
  uint8_t codePageMark = 0;  // language driver id
  std::vector<FieldDef> fields;

  static constexpr uint8_t kFlagCdx = 0x01;
  static constexpr char kEofByte = 0x1A;
  static constexpr int kMaxFields = 255;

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
