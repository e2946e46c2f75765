// INI files with the rules of the Windows profile functions, which the office application and the
// administrator's tools also follow:
//  - section and key names are compared case-insensitively (ASCII), blanks around names and values
//    are trimmed, the first matching section and the first matching key in it win;
//  - lines beginning with ';' are comments; lines may end with CR LF or LF; written lines end CR LF;
//  - a value read is cut to 255 characters (the 256-byte buffer of the callers);
//  - writing no value deletes the key, writing no key deletes the whole section.
// Every write is read-modify-write under an exclusive flock on "<ini>.lck", written to a temporary
// file in the same folder and renamed over the INI, so that the service and the tool never lose each
// other's writes and a crash never leaves half a file. Readers take no lock: the rename makes each
// write visible at once and whole.
// Any content is read without failing: binary bytes, overlong lines, lines before the first section.
// File names go through platform::path::resolve (any '\', any letter case).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ini {

inline constexpr std::size_t kMaxValueLength = 255;

class IniText;

// The whole file as text, read once for a reader of many values (an empty text when it is missing or
// cannot be read).
IniText readFile(std::string_view file);

// The same from a file that the caller opened for reading, for one that checks the very file it reads
// (its owner and mode, by the descriptor); an empty text when it cannot be read.
IniText readOpenFile(int fd);

// The value of a key, cut to kMaxValueLength; nothing when the file, the section or the key is missing.
std::optional<std::string> readValue(std::string_view file, std::string_view section, std::string_view key);

// The key names of a section in file order (each key once, first spelling); empty when missing.
std::vector<std::string> readKeys(std::string_view file, std::string_view section);

// The section names in file order (each once, first spelling).
std::vector<std::string> readSections(std::string_view file);

// Writes key=value (creating the file or section when missing). No value deletes the key. Answers
// false when the file could not be written (errno tells why); the old file is then unchanged.
bool writeValue(std::string_view file, std::string_view section, std::string_view key,
                std::optional<std::string_view> value);

// Deletes a whole section (header and its lines). True also when there was nothing to delete.
bool deleteSection(std::string_view file, std::string_view section);

// The pure text rules, for callers that hold an INI in memory and for tests.
class IniText {
 public:
  explicit IniText(std::string_view content);
  std::optional<std::string> value(std::string_view section, std::string_view key) const;
  std::vector<std::string> keys(std::string_view section) const;
  std::vector<std::string> sections() const;
  void set(std::string_view section, std::string_view key, std::optional<std::string_view> value);
  void removeSection(std::string_view section);
  std::string text() const;  // every line ended with CR LF

 private:
  std::vector<std::string> lines_;  // without line ends
};

}  // namespace platform::ini
