/*
 * Reads, checks and writes the fixed 32-byte table header and the 32-byte field descriptors after
 * it. parseFixed decodes the fixed part into a new header, and parseFields is then called on that
 * header, since it relies on the version, header length and record length already being set.
 * parseFields ends in validate, which checks each field, gives it its record offset and its null
 * and length bits, and requires the field lengths to add up to the record length. Every failure
 * there throws a corruption DbfError that names the file. forNewTable builds a header from a
 * caller's field list under stricter rules of its own, and serialize turns a header back into
 * headerLength bytes.
 */
#include "platform/dbf/dbf_header.h"

#include <cstring>

#include "base/ascii.h"
#include "base/byte_order.h"
#include "platform/dbf/error.h"

namespace platform::dbf {

namespace {

// Every structural failure found while reading a header comes through here, so a caller sees one
// error code, kEgCorruption, and a message that carries both what failed and the file.
[[noreturn]] void corrupt(const std::string& what, const std::string& file) {
  throw DbfError(kEgCorruption, "Corruption detected (" + what + ")", file);
}

// These are the only version bytes that open; any other first byte is refused as corruption before
// anything else is read.
bool knownVersion(uint8_t v) {
  switch (v) {
    case 0x03:
    case 0x83:
    case 0x8B:
    case 0xF5:
    case 0x30:
    case 0x31:
    case 0x32: return true;
    default: return false;
  }
}

// Callers upper-case the name first, so "name" passes and "1BAD" fails on its first character. The
// name must be 1 to 10 characters, begin with a letter, and continue only with letters, digits or
// underscores.
bool validName(const std::string& name) {
  if (name.empty() || name.size() > 10) return false;
  if (!(name[0] >= 'A' && name[0] <= 'Z')) return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

}  // namespace

// With no M field the result is kNone whatever the version. Otherwise 0x83 and 0x8B select DBT and
// every other version selects FPT.
MemoKind DbfHeader::memoKind() const {
  if (!hasMemoFields()) return MemoKind::kNone;
  return (version == 0x83 || version == 0x8B) ? MemoKind::kDbt : MemoKind::kFpt;
}

bool DbfHeader::hasMemoFields() const {
  for (const auto& f : fields) {
    if (f.type == 'M') return true;
  }
  return false;
}

// Stored names are upper-cased on read and on create, and this comparison is exact, so callers
// must pass the name upper-cased. It returns the first match, or -1 when the name is absent.
int DbfHeader::fieldIndex(std::string_view upperName) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == upperName) return static_cast<int>(i);
  }
  return -1;
}

// b must hold at least 32 bytes, and the year is kept as an offset from 1900. These are only
// coarse bounds: 65 is the fixed part, one descriptor and the terminator, and 2 is the deletion
// flag plus one byte. validate makes the exact checks later.
DbfHeader DbfHeader::parseFixed(const uint8_t* b, const std::string& file) {
  DbfHeader h;
  h.version = b[0];
  if (!knownVersion(h.version)) corrupt("unknown table version byte", file);
  h.year = 1900 + b[1];
  h.month = b[2];
  h.day = b[3];
  h.recordCount = base::getLe32(b + 4);
  h.headerLength = base::getLe16(b + 8);
  h.recordLength = base::getLe16(b + 10);
  h.tableFlags = b[28];
  h.codePageMark = b[29];
  if (h.headerLength < 32 + 32 + 1) corrupt("header length", file);
  if (h.recordLength < 2) corrupt("record length", file);
  return h;
}

// Walks the 32-byte descriptors from byte 32 until it meets 0x0D. A descriptor cut short by size,
// or a walk past 2048 fields, stops the loop without setting terminated, and both end as
// corruption.
void DbfHeader::parseFields(const uint8_t* bytes, size_t size, const std::string& file) {
  fields.clear();
  size_t pos = 32;
  bool terminated = false;
  while (pos < size) {
    if (bytes[pos] == 0x0D) {
      terminated = true;
      break;
    }
    if (pos + 32 > size) break;
    const uint8_t* d = bytes + pos;
    FieldDef f;
    size_t n = 0;
    while (n < 11 && d[n] != 0) ++n;
    f.name.assign(reinterpret_cast<const char*>(d), n);
    while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
    base::upperAsciiInPlace(f.name);
    f.type = base::upperAscii(static_cast<char>(d[11]));
    f.length = d[16];
    f.decimals = d[17];
    // Only Visual FoxPro writes field flags; other writers leave whatever there.
    if (visualFoxPro()) f.flags = d[18];
    if (f.type == 'C' && !visualFoxPro()) {
      // Clipper stores character fields longer than 255 with the high byte in the decimals.
      f.length = d[16] | (d[17] << 8);
      f.decimals = 0;
    }
    fields.push_back(std::move(f));
    pos += 32;
    if (fields.size() > 2048) break;
  }
  if (!terminated) corrupt("field descriptors not terminated", file);
  validate(file);
}

// Offsets start at 1 to leave room for the deletion flag. Fields C10, N8 and D8 get offsets 1, 11
// and 19 and end at 27, which must equal recordLength.
void DbfHeader::validate(const std::string& file) {
  if (fields.empty()) corrupt("no fields", file);
  const size_t needed = 32 + 32 * fields.size() + 1;
  if (headerLength < needed) corrupt("header length", file);
  uint32_t offset = 1;
  int nullBits = 0;
  int nullFlagsLength = 0;
  nullFlagsOffset = -1;
  for (auto& f : fields) {
    if (f.name.empty()) corrupt("empty field name", file);
    if (f.length <= 0) corrupt("field length of " + f.name, file);
    switch (f.type) {
      case 'C':
      case 'N':
      case 'F':
      case 'D':
      case 'L':
      case 'M':
      case 'I':
      case 'B':
      case 'Y':
      case 'T':
      case 'G':
      case 'P':
      case 'V':
      case 'Q':
      case '0': break;
      default: corrupt("field type of " + f.name, file);
    }
    // A numeric field is at most 20 wide, and its decimals must stay below the width.
    if ((f.type == 'N' || f.type == 'F') && (f.length > 20 || f.decimals >= f.length)) {
      corrupt("numeric field " + f.name, file);
    }
    if (f.type == 'D' && f.length != 8) corrupt("date field " + f.name, file);
    if (f.type == 'L' && f.length != 1) corrupt("logical field " + f.name, file);
    if (f.type == 'M' && f.length != 10 && f.length != 4) corrupt("memo field " + f.name, file);
    if (f.type == 'I' && f.length != 4) corrupt("integer field " + f.name, file);
    if ((f.type == 'B' || f.type == 'Y' || f.type == 'T') && f.length != 8) corrupt("binary field " + f.name, file);
    // Null and length bits go to the fields in their order: a V or Q field's length bit first, then
    // its null bit when it may be null.
    f.nullBit = f.lengthBit = -1;
    // Only the first _NULLFLAGS field counts. Its length times 8 is the number of bits available,
    // and the check at the end compares that against the bits handed out.
    if (f.type == '0') {
      if (f.name == "_NULLFLAGS" && nullFlagsOffset < 0) {
        nullFlagsOffset = static_cast<int>(offset);
        nullFlagsLength = f.length;
      }
    } else {
      // For example, a nullable V field gets length bit 0 and null bit 1, and a nullable C field
      // after it gets bit 2.
      if (f.type == 'V' || f.type == 'Q') f.lengthBit = nullBits++;
      if (f.flags & FieldDef::kFlagNullable) f.nullBit = nullBits++;
    }
    f.offset = offset;
    offset += static_cast<uint32_t>(f.length);
  }
  if (offset != recordLength) corrupt("field lengths do not add up to the record length", file);
  if (nullBits > nullFlagsLength * 8) corrupt("null flags", file);
}

// Stricter than validate: only C, N, F, D, L and M fields are accepted, and names are upper-cased
// before the validity and duplicate checks. Failures throw kEgArg or kEgLimit before any header
// exists. D, L and M lengths are forced rather than checked.
DbfHeader DbfHeader::forNewTable(const std::vector<FieldDef>& in, MemoKind memo, uint8_t codePageMark,
                                 const platform::clock::Clock& clock) {
  DbfHeader h;
  if (in.empty()) throw DbfError(kEgArg, "Table needs at least one field");
  if (in.size() > static_cast<size_t>(kMaxFields)) throw DbfError(kEgLimit, "Too many fields");
  uint32_t recLen = 1;
  for (const auto& src : in) {
    FieldDef f = src;
    base::upperAsciiInPlace(f.name);
    f.type = base::upperAscii(f.type);
    if (!validName(f.name)) throw DbfError(kEgArg, "Invalid field name '" + src.name + "'");
    for (const auto& g : h.fields) {
      if (g.name == f.name) throw DbfError(kEgArg, "Duplicate field name " + f.name);
    }
    switch (f.type) {
      case 'C':
        // The limit of 254 keeps every created field within one length byte, so the split length
        // form in serialize never arises for a new table.
        if (f.length < 1 || f.length > 254) throw DbfError(kEgArg, "Invalid length of field " + f.name);
        f.decimals = 0;
        break;
      case 'N':
      case 'F':
        // When there are decimals they may be at most width minus 2, leaving room for the point
        // and one digit: N5,4 is refused because 4 > 3.
        if (f.length < 1 || f.length > 20 || f.decimals < 0 || (f.decimals > 0 && f.decimals > f.length - 2)) {
          throw DbfError(kEgArg, "Invalid length of field " + f.name);
        }
        break;
      case 'D':
        f.length = 8;
        f.decimals = 0;
        break;
      case 'L':
        f.length = 1;
        f.decimals = 0;
        break;
      case 'M':
        if (memo == MemoKind::kNone) throw DbfError(kEgArg, "Memo field " + f.name + " needs a memo format");
        f.length = 10;
        f.decimals = 0;
        break;
      default: throw DbfError(kEgArg, "Unsupported type of field " + f.name);
    }
    f.offset = recLen;
    recLen += static_cast<uint32_t>(f.length);
    h.fields.push_back(std::move(f));
  }
  // This is checked before the narrowing to uint16_t below, so an oversized record is refused
  // instead of wrapping.
  if (recLen > 65535) throw DbfError(kEgLimit, "Record too long");
  const bool hasMemo = h.hasMemoFields();
  // The version follows the memo format only when an M field exists, and memoKind later reads it
  // back from this byte.
  h.version = !hasMemo ? 0x03 : (memo == MemoKind::kDbt ? 0x83 : 0xF5);
  h.recordLength = static_cast<uint16_t>(recLen);
  // For example, 3 fields give 32 + 96 + 1 = 129, with the terminator as the last byte.
  h.headerLength = static_cast<uint16_t>(32 + 32 * h.fields.size() + 1);
  h.codePageMark = codePageMark;
  h.setToday(clock);
  return h;
}

void DbfHeader::setToday(const platform::clock::Clock& clock) {
  const platform::clock::DateTime now = clock.now();
  year = now.year;
  month = now.month;
  day = now.day;
}

// out receives header bytes 1 to 7 in one block: the year's offset from 1900, the month, the day,
// then the record count in little-endian order.
void DbfHeader::encodeDateAndCount(uint8_t out[7]) const {
  out[0] = static_cast<uint8_t>((year - 1900) & 0xFF);
  out[1] = static_cast<uint8_t>(month);
  out[2] = static_cast<uint8_t>(day);
  base::putLe32(out + 3, recordCount);
}

std::string DbfHeader::serialize() const {
  // The buffer is zero-filled, so reserved bytes stay 0 and a name of up to 10 characters keeps a
  // NUL in its 11th byte.
  std::string out(headerLength, '\0');
  auto* b = reinterpret_cast<uint8_t*>(out.data());
  b[0] = version;
  encodeDateAndCount(b + 1);
  base::putLe16(b + 8, headerLength);
  base::putLe16(b + 10, recordLength);
  b[28] = tableFlags;
  b[29] = codePageMark;
  size_t pos = 32;
  const bool fox = version == 0xF5 || version == 0x30 || version == 0x31;
  for (const auto& f : fields) {
    uint8_t* d = b + pos;
    std::memcpy(d, f.name.data(), f.name.size() < 10 ? f.name.size() : 10);
    d[11] = static_cast<uint8_t>(f.type);
    // Only these versions get each field's record offset in descriptor bytes 12 to 15.
    if (fox) base::putLe32(d + 12, f.offset);
    // A length above 255 is split across the length and decimals bytes, the form parseFields reads
    // back for character fields outside Visual FoxPro.
    if (f.type == 'C' && f.length > 255) {
      d[16] = static_cast<uint8_t>(f.length & 0xFF);
      d[17] = static_cast<uint8_t>(f.length >> 8);
    } else {
      d[16] = static_cast<uint8_t>(f.length);
      d[17] = static_cast<uint8_t>(f.decimals);
    }
    pos += 32;
  }
  b[pos] = 0x0D;
  return out;
}

}  // namespace platform::dbf
