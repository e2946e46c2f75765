// Any bytes as the XML file of a captured document: its index fields and bar code are read, or the
// file does not parse; never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/tool_folder.h"
#include "platform/xml/xml.h"
#include "tool/partners/archive_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ToolFolder folder;
  if (const auto doc = platform::xml::Document::parse(std::string_view(reinterpret_cast<const char*>(data), size))) {
    const tool::partners::IndexFields fields = tool::partners::indexFieldsOf(*doc);
    (void)fields.value("BELEGART");
  }
  return 0;
}
