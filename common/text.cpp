/*
 * Trims, changes ASCII case and masks secrets, passing every other byte through unchanged. The
 * three trims share trimmedOf and differ only in the set of characters they cut.
 */
#include "common/text.h"

#include <algorithm>

namespace common {

namespace {

std::string trimmedOf(std::string_view text, std::string_view chars) {
  const auto first = text.find_first_not_of(chars);
  // Text made only of those characters, or empty text, gives an empty string.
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

std::string maskSecrets(std::string_view text, const std::vector<std::string>& secrets) {
  // Longest first, so that a secret inside a longer one leaves nothing of the longer one behind.
  std::vector<std::string_view> order(secrets.begin(), secrets.end());
  std::sort(order.begin(), order.end(), [](auto a, auto b) { return a.size() > b.size(); });
  std::string out(text);
  for (std::string_view secret : order) {
    if (secret.empty()) continue;
    // The search resumes after the three inserted asterisks, so the mask itself is never searched
    // again. With secrets "pw" and "pw12" in "a pw12 b", "pw12" goes first and gives "a *** b".
    // The other order would leave "a ***12 b".
    for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3)) {
      out.replace(at, secret.size(), "***");
    }
  }
  return out;
}

}  // namespace common
