/*
 * Turns a font file into a deflated TrueType program plus its inflated length, refusing files that
 * are not a whole TrueType font. loadFontProgram rejects missing, empty or oversized files, then
 * splits on the file suffix. A ".ttf" file is checked and then deflated. Any other file is
 * inflated only so it can be checked, and its own bytes become the stream. checkTrueType walks the
 * big-endian table directory and returns the reason for failure, or an empty string.
 */
#include "output/pdf/font_program.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/ascii.h"
#include "common/file_text.h"
#include "output/pdf/deflate.h"
#include "platform/path/path.h"

namespace output::pdf {

namespace {

// 64 MiB cap, applied both to the file and to the inflated size of a pre-deflated program.
constexpr std::size_t kMaxProgram = 64u << 20;

// Callers must keep at + 4 within the data; the directory size check in checkTrueType guarantees
// this.
uint32_t be32(std::string_view b, std::size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

uint16_t be16(std::string_view b, std::size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) << 8 | static_cast<unsigned char>(b[at + 1]));
}

bool endsWithTtf(std::string_view file) {
  if (file.size() < 4) return false;
  return base::lowerAscii(file.substr(file.size() - 4)) == ".ttf";
}

}  // namespace

std::string checkTrueType(std::string_view b) {
  if (b.size() < 12) return "too short for a TrueType font";
  uint32_t version = be32(b, 0);
  if (version != 0x00010000 && version != 0x74727565 /* 'true' */) return "not a TrueType font";
  uint16_t tables = be16(b, 4);
  // A 12-byte header then 16 bytes per table: with 10 tables the font needs at least 172 bytes.
  if (tables == 0 || 12u + 16u * tables > b.size()) return "damaged table directory";
  static const char* const kRequired[] = {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp"};
  int found = 0;
  for (uint16_t i = 0; i < tables; ++i) {
    std::size_t at = 12u + 16u * i;
    // Widened to 64 bits so that offset plus length cannot wrap around.
    uint64_t offset = be32(b, at + 8);
    uint64_t length = be32(b, at + 12);
    if (offset + length > b.size()) return "table beyond the end of the font";
    for (const char* tag : kRequired) {
      if (std::memcmp(b.data() + at, tag, 4) == 0) ++found;
    }
  }
  if (found < static_cast<int>(std::size(kRequired))) return "font lacks required tables";
  return {};
}

FontProgramResult loadFontProgram(std::string_view file, int zipLevel) {
  if (!platform::path::exists(file)) return {std::nullopt, "font file missing"};
  std::string bytes = common::FILETOSTR(file);
  if (bytes.empty()) return {std::nullopt, "font file empty or unreadable"};
  if (bytes.size() > kMaxProgram) return {std::nullopt, "font file too large"};
  FontProgram program;
  if (endsWithTtf(file)) {
    if (std::string why = checkTrueType(bytes); !why.empty()) return {std::nullopt, why};
    program.length1 = bytes.size();
    program.stream = deflateZlib(bytes, zipLevel);
    if (program.stream.empty()) return {std::nullopt, "cannot deflate the font"};
  } else {
    auto plain = inflateZlib(bytes, kMaxProgram);
    if (!plain) return {std::nullopt, "not a deflated font program"};
    if (std::string why = checkTrueType(*plain); !why.empty()) return {std::nullopt, why};
    // length1 is the inflated size even though the stream stays deflated.
    program.length1 = plain->size();
    program.stream = std::move(bytes);
  }
  return {std::move(program), {}};
}

}  // namespace output::pdf
