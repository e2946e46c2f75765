// Any bytes as a price list: each line read as an ALKA key line, a BUERORING comma-separated line and
// a Spicers fixed-width line, taking the fields and prices each reader takes; never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/xbase_number.h"
#include "tool/prices/price_lines.h"
#include "tool/prices/price_tables.h"
#include "tool/supply/supply_files.h"

namespace {

void ring(const std::string& line) {
  const auto f = tool::prices::ringFields(line);
  if (f.size() <= 10) return;
  if (f[3].size() > 30) (void)tool::prices::twoLines(f[3] + f[4]);
  for (const size_t i : {6, 8, 9}) (void)base::val(f[i]);
  if (f.size() > 22) {
    for (size_t i = 19; i <= 22; ++i) (void)base::val(f[i]);
  }
}

void spicers(const std::string& line) {
  using tool::prices::columns;
  using tool::prices::impliedPrice;
  (void)tool::prices::twoLines(columns(line, 25, 64));
  for (const auto& [from, to] : {std::pair<size_t, size_t>{77, 82}, {83, 88}, {218, 224}, {238, 244}}) {
    (void)impliedPrice(columns(line, from, to));
  }
  (void)base::val(columns(line, 205, 210));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tool::prices::AlkaRecord alka;
  for (const std::string& line : tool::supply::splitFields(text, '\n')) {
    tool::prices::readAlkaKeys(line, 7, alka);
    ring(line);
    spicers(line);
  }
  return 0;
}
