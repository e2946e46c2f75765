// Text files exchanged with outside programs (fax orders, receipts of fax programs): Windows code
// page, CR LF or LF line ends.
#pragma once

#include <string>
#include <vector>

namespace tool::sendqueue {

// The lines of such a file, each converted to code page 850.
std::vector<std::string> windowsLines(const std::string& text);

}  // namespace tool::sendqueue
