/*
 * Splits a text into maximal runs of non-delimiters. ALLTOKEN answers their count, the n-th run,
 * or its 1-based start. TOKEN, NUMTOKEN and ATTOKEN only pick its mode, and NUMAT counts substring
 * occurrences.
 */
#include "base/tokens.h"

namespace base {
namespace {

bool isDelimiter(std::string_view delimiters, char c) { return delimiters.find(c) != std::string_view::npos; }

}  // namespace

TokenResult ALLTOKEN(std::string_view text, std::string_view delimiters, long n, int mode) {
  long count = 0;
  std::size_t i = 0;
  while (i < text.size() && isDelimiter(delimiters, text[i])) ++i;
  while (i < text.size()) {
    std::size_t start = i;
    while (i < text.size() && !isDelimiter(delimiters, text[i])) ++i;
    ++count;
    // Mode 0, or an n never reached, runs the loop out and returns the count, so n=3 in "a b"
    // gives 2.
    if (mode != 0 && count == n) {
      if (mode == 1) return std::string(text.substr(start, i - start));
      // start is 0-based, so "zwei" at index 8 answers 9.
      return static_cast<long>(start + 1);
    }
    while (i < text.size() && isDelimiter(delimiters, text[i])) ++i;
  }
  return count;
}

long NUMTOKEN(std::string_view text, std::string_view delimiters) {
  return std::get<long>(ALLTOKEN(text, delimiters, 0, 0));
}

TokenResult TOKEN(std::string_view text, std::string_view delimiters, long n) {
  return ALLTOKEN(text, delimiters, n, 1);
}

long ATTOKEN(std::string_view text, std::string_view delimiters, long n) {
  return std::get<long>(ALLTOKEN(text, delimiters, n, 2));
}

long NUMAT(std::string_view what, std::string_view text) {
  if (what.empty()) return 0;
  long count = 0;
  std::size_t pos = text.find(what);
  while (pos != std::string_view::npos) {
    ++count;
    // Resuming at pos + 1 rather than past the match counts overlapping occurrences.
    pos = text.find(what, pos + 1);
  }
  return count;
}

}  // namespace base
