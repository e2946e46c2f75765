#include "platform/inet/hex.h"

#include <cstdio>

namespace platform::inet {

std::string HB_NLTOHX(std::optional<std::int64_t> number) {
  if (!number) return {};
  std::uint64_t value = static_cast<std::uint64_t>(*number);
  if (*number < 0) value &= 0xFFFFFFFFu;
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(value));
  return buffer;
}

std::string HB_NLTOHX8(std::int64_t number) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%08llX", static_cast<unsigned long long>(number & 0xFFFFFFFF));
  return buffer;
}

std::int64_t HB_HXTONL(std::optional<std::string_view> text) {
  if (!text) return 0;
  std::uint64_t value = 0;
  for (char c : *text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      break;
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  return static_cast<std::int64_t>(value);
}

}  // namespace platform::inet
