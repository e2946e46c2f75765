// URL form encoding (application/x-www-form-urlencoded).
#pragma once

#include <string>
#include <string_view>

namespace platform::inet {

// Letters, digits and "-_.*" stay; a blank becomes "+"; every other byte becomes "%" and two
// upper-case hexadecimal digits.
std::string urlEncode(std::string_view text);

}  // namespace platform::inet
