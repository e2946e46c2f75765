/*
 * Builds the claim file name <name>.<year>-<records>.wrk and parses it back. The name runs up to
 * the first dot, so a name containing a dot does not come back the same; the records follow the
 * last dash.
 */
#include "service/claim_name.h"

#include <charconv>

namespace service {
namespace {

constexpr std::string_view kSuffix = ".wrk";

template <typename Number>
bool number(std::string_view text, Number& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Fails on empty text, on a number out of range and on any character left over after the number.
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string claimName(const ClaimName& claim) {
  return claim.name + "." + std::to_string(claim.year) + "-" + std::to_string(claim.records) + std::string(kSuffix);
}

// "x.2026-5.wrk" gives name x, year 2026 and 5 records.
std::optional<ClaimName> parseClaimName(std::string_view fileName) {
  if (!fileName.ends_with(kSuffix)) {
    return std::nullopt;
  }
  fileName.remove_suffix(kSuffix.size());
  const std::size_t dot = fileName.find('.');
  const std::size_t dash = fileName.rfind('-');
  // Refuses a name without a dot, an empty name, or a last dash that stands before the dot.
  if (dot == std::string_view::npos || dot == 0 || dash == std::string_view::npos || dash < dot) {
    return std::nullopt;
  }
  ClaimName claim;
  claim.name = std::string(fileName.substr(0, dot));
  if (!number(fileName.substr(dot + 1, dash - dot - 1), claim.year) ||
      !number(fileName.substr(dash + 1), claim.records)) {
    return std::nullopt;
  }
  return claim;
}

}  // namespace service
