// Base64 (standard alphabet, "=" fill).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::inet {

// lineLength 0 gives one unbroken text (authentication); otherwise the text is cut into lines of
// lineLength characters, each one, the last included, ended by CR LF (mail attachments use 72).
std::string base64Encode(std::string_view data, std::size_t lineLength = 0);

// Blanks and line ends are skipped; any other character outside the alphabet gives no value.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace platform::inet
