/*
 * Whole-file reads and writes in binary, and LF/CRLF line splitting, which logTexts uses to strip
 * a log's leading columns.
 */
#include "tests/support/files.h"

#include <fstream>
#include <iterator>

namespace tests::support {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A stream that failed to open yields no characters, so a missing file reads as an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    // Stepping past each LF ends the loop at the text's end: "a\r\nb\n" gives "a" and "b", and
    // "a\n\nb" keeps its empty middle line.
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> logTexts(std::string_view text, std::size_t skip) {
  std::vector<std::string> texts;
  // Lines shorter than skip stay whole.
  for (std::string& line : splitLines(text)) texts.push_back(line.size() >= skip ? line.substr(skip) : line);
  return texts;
}

}  // namespace tests::support
