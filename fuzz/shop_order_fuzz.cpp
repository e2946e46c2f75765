// Any bytes as a shop order file: read as an openTRANS ORDER document and as the flat order layout
// when they parse as XML, and always as a tagged text order; never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/xml/xml.h"
#include "tool/shops/incoming_order.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tool::shops::Rates rates{19, 7};
  if (const auto doc = platform::xml::Document::parse(text)) {
    (void)tool::shops::readOpenTransOrder(*doc, rates);
    (void)tool::shops::readFlatOrder(*doc, rates);
  }
  (void)tool::shops::readTextOrder(text);
  return 0;
}
