// Typed list files: nested lists of texts, numbers, dates and logicals stored as a sequence of items,
// each a type letter, a signed 16-bit little-endian length and a payload. The header template of the
// PDF writer is kept in this form.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/date.h"

namespace output::pdf {

struct ListItem;
using ItemList = std::vector<ListItem>;

struct ListItem {
  // monostate: a value of another type, kept as its type letter ('U' for an empty value).
  std::variant<std::monostate, bool, double, std::string, base::Date, ItemList> value;
  char otherType = 'U';

  ListItem() = default;
  ListItem(bool b) : value(b) {}
  ListItem(double d) : value(d) {}
  ListItem(int i) : value(static_cast<double>(i)) {}
  ListItem(std::string s) : value(std::move(s)) {}
  ListItem(const char* s) : value(std::string(s)) {}
  ListItem(base::Date d) : value(d) {}
  ListItem(ItemList l) : value(std::move(l)) {}

  bool isText() const { return std::holds_alternative<std::string>(value); }
  bool isNumber() const { return std::holds_alternative<double>(value); }
  bool isList() const { return std::holds_alternative<ItemList>(value); }
  bool isLogical() const { return std::holds_alternative<bool>(value); }
  // Lenient readers: the value, or the given fallback when it has another type.
  std::string text(std::string_view fallback = {}) const;
  double number(double fallback = 0) const;
  bool logical(bool fallback = false) const;

  bool operator==(const ListItem& other) const { return value == other.value; }
};

// Texts longer than 32767 bytes and lists of more than 32767 elements are cut to that size, so the
// 16-bit lengths always hold.
inline constexpr long kMaxItemLength = 32767;

// Writes one item head and payload to an open handle; the bytes written (for a list only its head).
long WRITEDATA(int fd, const ListItem& value);

// Writes the list as a typed list file. With no handle (fd < 0) the file is created, or replaced
// through a temporary file that is renamed at the end; 0 when it cannot be created. The bytes written.
long ARRAY2FILE(std::string_view file, const ItemList& list, int depth = 0, int fd = -1);

// Reads a typed list file: with no handle the file is opened and its first item must be a list (else
// an empty list); with a handle, up to count elements are read from there. An item cut short ends the
// list at that point.
ItemList FILE2ARRAY(std::string_view file, long count = 0, int fd = -1);

}  // namespace output::pdf
