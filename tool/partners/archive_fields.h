// The index fields of a captured document's XML file (DRIVVE), without the archive tables they go to.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/xml/xml.h"

namespace tool::partners {

struct IndexFields {
  std::vector<std::pair<std::string, std::string>> fields;  // upper-case name, value (code page 850)
  std::string ocr;
  std::string barcode;

  // The first field whose name begins with the name.
  std::optional<std::string> find(std::string_view name) const {
    for (const auto& [n, v] : fields) {
      if (n.starts_with(name)) return v;
    }
    return std::nullopt;
  }
  std::string value(std::string_view name) const { return find(name).value_or(""); }
};

// The fields with a value (each traced; an OCR field only as whether it holds text) and the bar code.
IndexFields indexFieldsOf(const platform::xml::Document& doc);

}  // namespace tool::partners
