// The line readers of the suppliers' price lists, without the tables they fill: what each reader takes
// from one line of its list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tool/prices/prices.h"

namespace tool::prices {

// ALKA: one article between "<!" and "!>", its values in "KEY=value" lines.
struct AlkaRecord {
  PriceRecord price;
  std::string supplierId;
  std::string supplierName;
};
// Takes the keys of one line (code page 850) into the record; reducedVat tells the reduced tax class.
void readAlkaKeys(const std::string& line, double reducedVat, AlkaRecord& a);

// BUERORING: the comma-separated fields of one line (CR LF or LF), quotes taken off, code page 850.
std::vector<std::string> ringFields(const std::string& raw);

// Spicers: columns from..to of a fixed-width line (first column 1); shorter lines give what they have.
std::string columns(const std::string& line, size_t from, size_t to);
// Digits with an implied point before the last two; blanks among the decimals count as 0.
double impliedPrice(const std::string& digits);

}  // namespace tool::prices
