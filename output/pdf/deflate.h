// zlib streams for page content and font programs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace output::pdf {

// A zlib stream of the data at the level (clamped to 0-9).
std::string deflateZlib(std::string_view data, int level);
// The data of a zlib stream; nothing when it is damaged or would exceed the limit.
std::optional<std::string> inflateZlib(std::string_view data, std::size_t limit);

}  // namespace output::pdf
