// Any bytes as a page layout file (".rpt"): each line read as a record with its text, font, picture
// and place; never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "base/codepage.h"
#include "output/layout/rpt_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const output::layout::RptRecord record = output::layout::parseRptLine(line);
    if (const auto* text = std::get_if<output::layout::RptText>(&record)) {
      (void)base::cp1252ToCp850(text->text);
    }
  }
  return 0;
}
