/*
 * Splits text into lines at each LF, drops one CR before it and converts each line from code page
 * 1252 to 850.
 */
#include "tool/sendqueue/outside_files.h"

#include "base/codepage.h"

namespace tool::sendqueue {

std::vector<std::string> windowsLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(base::cp1252ToCp850(line));
    // A final LF adds no empty last line: "a\r\nb\n" gives "a" and "b".
    start = end + 1;
  }
  return lines;
}

}  // namespace tool::sendqueue
