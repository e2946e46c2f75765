// Document ids of the job files: ten digits, a flag digit (bit 0: the document was sent again; for
// installation 0032 the value 1 names the office application's second client), the document type
// (two digits, "00" for no document) and the document number (seven digits). Anything else is refused
// before it reaches a file name, a table key or a bar code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace service {

struct DocumentId {
  std::string text;  // the ten digits
  int flag = 0;
  int type = 0;
  long number = 0;

  bool document() const { return type != 0; }
};

// The id when the text is exactly ten digits.
std::optional<DocumentId> parseDocumentId(std::string_view text);

// The name under which the archive files a document type ("" for a type that has none). Type 5 is a
// cost-centre invoice when its document says so (costCentre).
std::string documentTypeName(int type, bool costCentre = false);

}  // namespace service
