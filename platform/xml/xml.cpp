/*
 * Reads XML bytes into a pugixml tree after bringing them to UTF-8, and wraps that tree in
 * Document and Element handles. parse sends input with a UTF-16 or UTF-32 byte order mark straight
 * to pugixml; everything else goes through toUtf8, which drops a UTF-8 mark or picks a decoding
 * from the declared encoding via declaredEncoding and sourceOf. An Element holds a raw pugixml
 * node pointer, so it is only usable while its Document's tree lives. first and all search the
 * descendants with the MatchName predicate. toCp850 stands apart and converts extracted texts for
 * the tables.
 */
#include "platform/xml/xml.h"

#include <pugixml.hpp>

#include "base/ascii.h"
#include "base/codepage.h"
#include "platform/file/file.h"

namespace platform::xml {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// UTF-16 and UTF-32 documents carry a byte order mark; pugixml reads them itself.
bool hasWideBom(std::string_view bytes) {
  // The four-byte form is built with an explicit length because a string_view made from a literal
  // with a zero byte would stop at that zero.
  return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
         bytes.starts_with(std::string_view("\x00\x00\xFE\xFF", 4));
}

// The value of encoding="..." in the XML declaration at the start, or "" when there is none.
std::string declaredEncoding(std::string_view bytes) {
  // Only a declaration at the very first byte counts; anything before it, even whitespace, means
  // no declared encoding.
  if (!bytes.starts_with("<?xml")) return {};
  const size_t end = bytes.find("?>");
  if (end == std::string_view::npos) return {};
  std::string_view decl = bytes.substr(0, end);
  // "encoding" is searched anywhere in the declaration, and pos += 8 steps past its eight letters.
  // Example: "encoding = 'iso-8859-1'": the spaces around '=' are skipped, the quote ' is found,
  // and "iso-8859-1" is returned.
  size_t pos = decl.find("encoding");
  if (pos == std::string_view::npos) return {};
  pos += 8;
  auto skipSpace = [&] {
    while (pos < decl.size() && (decl[pos] == ' ' || decl[pos] == '\t' || decl[pos] == '\r' || decl[pos] == '\n'))
      ++pos;
  };
  skipSpace();
  if (pos >= decl.size() || decl[pos] != '=') return {};
  ++pos;
  skipSpace();
  if (pos >= decl.size() || (decl[pos] != '"' && decl[pos] != '\'')) return {};
  const char quote = decl[pos++];
  const size_t close = decl.find(quote, pos);
  if (close == std::string_view::npos) return {};
  // Lowercased so that sourceOf only compares against lowercase names; "UTF-8" becomes "utf-8".
  return base::lowerAscii(decl.substr(pos, close - pos));
}

enum class Source { kUtf8, kWindows1252, kGuess };

std::optional<Source> sourceOf(const std::string& encoding) {
  // With no declaration, or a declaration of plain ASCII, toUtf8 decides by checking the bytes
  // themselves.
  if (encoding.empty() || encoding == "us-ascii" || encoding == "ascii") return Source::kGuess;
  if (encoding == "utf-8" || encoding == "utf8") return Source::kUtf8;
  static constexpr std::string_view kWestern[] = {"iso-8859-1", "iso8859-1",    "iso_8859-1", "latin1",  "latin-1",
                                                  "l1",         "windows-1252", "cp1252",     "x-cp1252"};
  for (std::string_view name : kWestern) {
    if (encoding == name) return Source::kWindows1252;
  }
  // nullopt lets toUtf8 refuse the input and put the declared name in its error text.
  return std::nullopt;
}

struct MatchName {
  std::string_view name;
  std::string_view attribute;
  // Only element nodes whose name matches exactly, case included, count. When an attribute name is
  // given, that attribute must be present, whatever its value, even an empty one.
  bool operator()(pugi::xml_node node) const {
    if (node.type() != pugi::node_element || name != node.name()) return false;
    return attribute.empty() || node.attribute(std::string(attribute).c_str());
  }
};

}  // namespace

std::optional<std::string> toUtf8(std::string_view bytes, std::string* error) {
  // A UTF-8 mark wins over any declared encoding: the mark is dropped and the rest is returned
  // unchecked.
  if (bytes.starts_with(kUtf8Bom)) return std::string(bytes.substr(kUtf8Bom.size()));
  const std::string encoding = declaredEncoding(bytes);
  const std::optional<Source> source = sourceOf(encoding);
  if (!source) {
    if (error) *error = "encoding " + encoding + " is not read";
    return std::nullopt;
  }
  // A declared Western encoding is always converted; undeclared input is converted only when its
  // bytes are not valid UTF-8.
  if (*source == Source::kWindows1252 || (*source == Source::kGuess && !base::isUtf8(bytes))) {
    return base::cp1252ToUtf8(bytes);
  }
  return std::string(bytes);
}

std::string toCp850(std::string_view utf8) {
  std::string text = base::utf8ToCp850(utf8);
  constexpr std::string_view kReference = "&#38;";
  // Each "&#38;" becomes "&", and the next search starts one past it, so "&#38;#38;" ends as
  // "&#38;": one level of escaping is undone at each place.
  for (size_t pos = text.find(kReference); pos != std::string::npos; pos = text.find(kReference, pos + 1)) {
    text.replace(pos, kReference.size(), 1, '&');
  }
  return text;
}

std::string Element::name() const { return node_ ? pugi::xml_node(node_).name() : std::string(); }

std::string Element::text() const { return node_ ? pugi::xml_node(node_).text().get() : std::string(); }

std::optional<std::string> Element::attribute(std::string_view name) const {
  if (!node_) return std::nullopt;
  pugi::xml_attribute a = pugi::xml_node(node_).attribute(std::string(name).c_str());
  if (!a) return std::nullopt;
  return std::string(a.value());
}

Element Element::first(std::string_view name, std::string_view withAttribute) const {
  if (!node_) return {};
  // find_node answers a null node when nothing matches, and that becomes the default, false
  // Element.
  pugi::xml_node found = pugi::xml_node(node_).find_node(MatchName{name, withAttribute});
  return Element(found.internal_object());
}

std::vector<Element> Element::all(std::string_view name, std::string_view withAttribute) const {
  std::vector<Element> out;
  if (!node_) return out;
  // traverse calls for_each for every descendant in document order; returning true keeps the walk
  // going to the end.
  struct Walker : pugi::xml_tree_walker {
    MatchName match;
    std::vector<Element>* out;
    bool for_each(pugi::xml_node& node) override {
      if (match(node)) out->push_back(Element(node.internal_object()));
      return true;
    }
  };
  Walker walker;
  walker.match = MatchName{name, withAttribute};
  walker.out = &out;
  pugi::xml_node(node_).traverse(walker);
  return out;
}

// Only parse builds a Document, so doc_ is set from the start. Move and destruction are defined
// here, where pugi::xml_document is a complete type.
Document::Document() : doc_(std::make_unique<pugi::xml_document>()) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

// This is the document node, not the first element, so lookups from it cover the whole tree.
Element Document::root() const { return Element(doc_->internal_object()); }

std::optional<Document> Document::parse(std::string_view bytes, std::string* error) {
  Document document;
  pugi::xml_parse_result result;
  // Wide input goes straight to pugixml with automatic detection and skips toUtf8.
  if (hasWideBom(bytes)) {
    result = document.doc_->load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
  } else {
    std::optional<std::string> utf8 = toUtf8(bytes, error);
    if (!utf8) return std::nullopt;
    // The converted copy is parsed as UTF-8 whatever its declaration says.
    result = document.doc_->load_buffer(utf8->data(), utf8->size(), pugi::parse_default, pugi::encoding_utf8);
  }
  if (!result) {
    // The text reads like "<description> at byte 12". The offset counts into the bytes pugixml was
    // given, which is the converted copy when the input was converted.
    if (error) *error = std::string(result.description()) + " at byte " + std::to_string(result.offset);
    return std::nullopt;
  }
  return document;
}

std::optional<Document> Document::load(const std::string& path, std::string* error) {
  std::optional<std::string> bytes = platform::file::readAll(path);
  if (!bytes) {
    // A read failure gets its own message naming the path; texts for bad content come from parse.
    if (error) *error = "cannot read " + path;
    return std::nullopt;
  }
  return parse(*bytes, error);
}

}  // namespace platform::xml
