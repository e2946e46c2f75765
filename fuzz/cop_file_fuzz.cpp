// Any bytes as a file of the ordering platform: read as each of its four data files, as an order file
// of the office application and as the gateway's reply under each character set it may name; never a
// crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tool/memo_lines.h"
#include "tool/supply/cop_files.h"
#include "base/xbase_number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"cop_kreditor.txt", "cop_groups.txt", "cop_articles.txt", "cop_prices.txt"}) {
    tool::supply::platformFileLines(name, text, [](const std::vector<std::string>& f) {
      for (const std::string& field : f) (void)base::val(field);
      if (f.size() > 5) (void)tool::memoLines(f[5], 30);
    });
  }
  const tool::supply::CopOrderLines lines = tool::supply::readOrderLines(text);
  (void)base::val(lines.supplier);
  const std::string utf8 = "text/xml; charset=utf-8", latin = "text/xml; charset=ISO-8859-1";
  for (const std::string* type : {static_cast<const std::string*>(nullptr), &utf8, &latin}) {
    (void)tool::supply::replyText(text, type).find("msg id=\"0\"");
  }
  return 0;
}
