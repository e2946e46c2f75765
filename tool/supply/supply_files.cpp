/*
 * Shared helpers of the supply jobs. They split reply and order text into lines and fields, stamp
 * the origin of written records and name files in the ZIP folder and its archives. They also give
 * the seven-character form of order numbers used in table keys and traces, and its reverse for
 * order keys.
 */
#include "tool/supply/supply_files.h"

#include <cstdio>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "common/clock_date.h"
#include "platform/clock/clock.h"
#include "platform/dbf/error.h"
#include "platform/zip/zip.h"
#include "tool/run_settings.h"
#include "tool/tables.h"
#include "tool/tool_paths.h"

namespace tool::supply {

using platform::dbf::Table;
using platform::dbf::Value;

std::vector<std::string> textLines(std::string_view text) {
  // The terminator is chosen once for the whole text: when any CR LF occurs, a lone LF does not
  // split. A trailing terminator adds no empty last line, and empty text gives no lines.
  const std::string_view end = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t at = text.find(end, start);
    if (at == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, at - start));
    start = at + end.size();
  }
  return lines;
}

// Every separator closes a field, so "a||b" gives "a", "" and "b", and an empty line gives one
// empty field.
std::vector<std::string> splitFields(std::string_view line, char separator) {
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    const size_t at = line.find(separator, start);
    fields.emplace_back(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return fields;
    start = at + 1;
  }
}

std::string onlineOrigin() { return "ONLINE " + common::timeText(platform::clock::processClock().now()); }

std::string zipFolderFile(std::string_view name) { return toolPath(runSettings().CPATH + "/ZIP/" + std::string(name)); }

bool archiveFile(const std::string& archive, const std::string& file) {
  return platform::zip::add(archive, {file}, 9, platform::zip::Folders::kWithout);
}

std::string orderText(long number) {
  char digits[32];
  // "%7ld" pads with blanks, which then become zeros: -1234 is first "  -1234" and then "00-1234".
  // Numbers wider than seven characters are not cut.
  std::snprintf(digits, sizeof digits, "%7ld", number);
  std::string text(digits);
  for (char& c : text) {
    if (c == ' ') c = '0';
  }
  return text;
}

long orderNumberOfKey(std::string_view key) {
  // Reads the seven characters after the leading letter, so "B0001234.FTP" gives -1234 and
  // "A0001234" gives 1234.
  const long n = static_cast<long>(base::val(key.size() > 1 ? key.substr(1, 7) : std::string_view()));
  return !key.empty() && (key[0] == 'b' || key[0] == 'B') ? -n : n;
}

}  // namespace tool::supply
