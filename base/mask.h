// Secrets (passwords, web codes) taken out of texts that go into logs and messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

// Every occurrence of each secret replaced by "***" (empty secrets ignored).
std::string maskSecrets(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace base
