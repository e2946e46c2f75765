// Hexadecimal conversions of numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::inet {

// Upper-case digits without leading zeros; a negative number gives the eight digits of its 32-bit
// two's complement; no argument gives empty text.
std::string HB_NLTOHX(std::optional<std::int64_t> number = std::nullopt);
// Exactly eight upper-case digits.
std::string HB_NLTOHX8(std::int64_t number);
// The number a hexadecimal text denotes (0 without a text; reading stops at the first non-digit).
std::int64_t HB_HXTONL(std::optional<std::string_view> text = std::nullopt);

}  // namespace platform::inet
