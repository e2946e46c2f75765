/*
 * ASCII-only case changes, case-blind comparison, trimming and search-and-replace. The three trims
 * share one helper that differs only in the set of characters it removes. trimBlanksRight returns
 * a view into its input, so its result lives only as long as the caller's text.
 */
#include "base/ascii.h"

namespace base {
namespace {

std::string trimmedOf(std::string_view text, std::string_view chars) {
  const auto first = text.find_first_not_of(chars);
  // When no character lies outside the set, the text is empty or all trim characters, so the
  // result is empty.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(chars);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string upperAscii(std::string_view text) {
  std::string out(text);
  upperAsciiInPlace(out);
  return out;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

void upperAsciiInPlace(std::string& text) {
  for (char& c : text) c = upperAscii(c);
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string trimBlanks(std::string_view text) { return trimmedOf(text, " "); }

std::string trimBlanksTabs(std::string_view text) { return trimmedOf(text, " \t"); }

std::string trimWhitespace(std::string_view text) { return trimmedOf(text, " \t\r\n"); }

std::string_view trimBlanksRight(std::string_view text) {
  const auto last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  // The search resumes after the matched text, so a replacement is never searched again. For "aaa"
  // with "aa", the only hit is at 0, giving "ba".
  for (size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace base
