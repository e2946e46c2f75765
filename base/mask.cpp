#include "base/mask.h"

#include <algorithm>

namespace base {

std::string maskSecrets(std::string_view text, const std::vector<std::string>& secrets) {
  // Longest first, so that a secret inside a longer one leaves nothing of the longer one behind.
  std::vector<std::string_view> order(secrets.begin(), secrets.end());
  std::sort(order.begin(), order.end(), [](auto a, auto b) { return a.size() > b.size(); });
  std::string out(text);
  for (std::string_view secret : order) {
    if (secret.empty()) continue;
    for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3)) {
      out.replace(at, secret.size(), "***");
    }
  }
  return out;
}

}  // namespace base
