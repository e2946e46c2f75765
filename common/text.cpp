#include "common/text.h"

namespace common {

namespace {

std::string trimmedOf(std::string_view text, std::string_view chars) {
  const auto first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(chars);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string trimBlanks(std::string_view text) { return trimmedOf(text, " "); }

std::string trimBlanksTabs(std::string_view text) { return trimmedOf(text, " \t"); }

std::string trimWhitespace(std::string_view text) { return trimmedOf(text, " \t\r\n"); }

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace common
