// The printers that the print spooler (CUPS) knows. With no spooler answering there are none.
#pragma once

#include <string>
#include <vector>

namespace platform::print {

// The spooler's printer names in its order ("queue" or "queue/instance"); empty when no spooler
// answers.
std::vector<std::string> listPrinters();

}  // namespace platform::print
