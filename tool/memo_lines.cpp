/*
 * Splits a text at its line feeds, drops a carriage return that ends a line, expands tabs and
 * wraps each line to the width, so one source line can give several memo lines. Each line passes
 * through expandTabs before wrap, so the width counts the expanded blanks.
 */
#include "tool/memo_lines.h"

#include "base/ascii.h"

namespace tool {

using base::trimBlanks;

namespace {

// Each tab adds at least one blank and stops at the next multiple of tabWidth: "ab\tc" with width
// 4 gives "ab  c", and a tab at column 4 gives four blanks; tabWidth 0 keeps the tab.
std::string expandTabs(std::string_view line, std::size_t tabWidth) {
  std::string out;
  for (char c : line) {
    if (c == '\t' && tabWidth > 0) {
      do out += ' ';
      while (out.size() % tabWidth != 0);
    } else {
      out += c;
    }
  }
  return out;
}

void wrap(std::string line, std::size_t width, bool keepIndent, std::vector<std::string>& out) {
  auto trim = [keepIndent](std::string_view piece) {
    return keepIndent ? std::string(base::trimBlanksRight(piece)) : trimBlanks(piece);
  };
  while (line.size() > width) {
    // The last blank that still fits ends the line; a word longer than the width is cut.
    size_t cut = line.rfind(' ', width);
    size_t next;
    // With no blank inside the width, or only a leading one, the word is cut hard at the width and
    // nothing is dropped. Example, width 10: "hello world again" has its last fitting blank at 5,
    // so "hello" goes out and "world again" is wrapped the same way.
    if (cut == std::string::npos || cut == 0) {
      cut = width;
      next = width;
    } else {
      next = cut + 1;
    }
    out.push_back(trim(std::string_view(line).substr(0, cut)));
    line.erase(0, next);
  }
  out.push_back(trim(line));
}

}  // namespace

std::vector<std::string> memoLines(std::string_view text, std::size_t width, std::size_t tabWidth, bool keepIndent) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    size_t contentEnd = end;
    if (contentEnd > start && text[contentEnd - 1] == '\r') --contentEnd;
    wrap(expandTabs(text.substr(start, contentEnd - start), tabWidth), width, keepIndent, lines);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

}  // namespace tool
