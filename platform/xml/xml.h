// XML documents from outside parties (shop orders, capture files), read with pugixml. The input is
// converted to UTF-8 before parsing: a declared ISO-8859-1 or windows-1252 document, and one without
// a declaration whose bytes are not UTF-8, is read as windows-1252 (as browsers read ISO-8859-1).
// Texts come out as UTF-8; toCp850 turns them into what goes into the office application's tables.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
struct xml_node_struct;
class xml_document;
}  // namespace pugi

namespace platform::xml {

// One element of a document (or the document itself); valid while its Document lives. A default
// Element is the missing one: it is false, and every lookup on it finds nothing.
class Element {
 public:
  Element() = default;
  explicit operator bool() const { return node_ != nullptr; }

  std::string name() const;
  // The element's character data (its first text or CDATA child), UTF-8, as it stands; "" when none.
  std::string text() const;
  std::optional<std::string> attribute(std::string_view name) const;

  // The first element of that name below this one, in document order; with `withAttribute`, only an
  // element that carries that attribute counts. Names are matched exactly, as XML compares them.
  Element first(std::string_view name, std::string_view withAttribute = {}) const;
  // Every such element below this one, in document order.
  std::vector<Element> all(std::string_view name, std::string_view withAttribute = {}) const;

 private:
  friend class Document;
  explicit Element(pugi::xml_node_struct* node) : node_(node) {}
  pugi::xml_node_struct* node_ = nullptr;
};

class Document {
 public:
  // A parsed document, or nothing when the bytes are not well-formed XML or name an encoding other
  // than UTF-8, ISO-8859-1, windows-1252 or US-ASCII (error says why).
  static std::optional<Document> parse(std::string_view bytes, std::string* error = nullptr);
  // The same for a file; nothing when it cannot be read.
  static std::optional<Document> load(const std::string& path, std::string* error = nullptr);

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // The document node: root().first("ORDER_ITEM") searches the whole document.
  Element root() const;

 private:
  Document();
  std::unique_ptr<pugi::xml_document> doc_;
};

// The input as UTF-8 by the rules above, or nothing for an encoding we do not read.
std::optional<std::string> toUtf8(std::string_view bytes, std::string* error = nullptr);

// A text of the document as code page 850 for the tables: characters that code page 850 lacks
// become '?', and a reference "&#38;" left in the text after parsing (shops escape the ampersand
// twice) becomes "&".
std::string toCp850(std::string_view utf8);

}  // namespace platform::xml
