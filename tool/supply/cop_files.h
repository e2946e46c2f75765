// What the jobs of the ordering platform read of its data files, of the office application's order
// files and of the gateway's replies; the jobs around them do the I/O.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tool::supply {

// Hands each data line (its fields, code page 850) of one of the platform's data files, named by its
// file name ("cop_kreditor.txt", "cop_groups.txt", "cop_articles.txt", "cop_prices.txt"), to `use`.
// False, with no line handed, for another name or when the first line is no header of that file.
bool platformFileLines(std::string_view fileName, std::string_view text,
                       const std::function<void(const std::vector<std::string>&)>& use);

// What this system reads of an order file.
struct CopOrderLines {
  std::string supplier;
  std::string user = "000";
};
CopOrderLines readOrderLines(std::string_view content);

// The reply as text of the system: from UTF-8, the gateway's XML default, unless the reply names the
// Windows code page or Latin-1 or is no UTF-8.
std::string replyText(const std::string& body, const std::string* contentType);

}  // namespace tool::supply
