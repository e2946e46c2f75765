/*
 * Serialises nested ListItem values into the typed list byte format and reads them back.
 * appendItem writes one head and payload, appendList writes a list head followed by its elements
 * recursively, and readList walks heads and payloads from a handle, recursing at each list head.
 * WRITEDATA, ARRAY2FILE and FILE2ARRAY expose these over a handle or a named file. Counts and
 * lengths are cut to kMaxItemLength on writing and nesting is bounded by kMaxDepth both ways.
 */
#include "output/pdf/typed_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "output/pdf/pdf_format.h"
#include "platform/file/file.h"
#include "platform/path/path.h"

namespace output::pdf {

namespace {

// Deeper nesting than this is taken as a damaged file (it would only exhaust the stack).
constexpr int kMaxDepth = 64;

void appendHead(std::string& out, char type, long length, std::string_view payload) {
  out.push_back(type);
  // The length goes out as two bytes, low byte first: 300 becomes 0x2C 0x01.
  auto len = static_cast<uint16_t>(static_cast<int16_t>(length));
  out.push_back(static_cast<char>(len & 0xFF));
  out.push_back(static_cast<char>(len >> 8));
  out.append(payload);
}

void appendItem(std::string& out, const ListItem& item) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          std::string_view text = std::string_view(v).substr(0, kMaxItemLength);
          appendHead(out, 'C', static_cast<long>(text.size()), text);
        } else if constexpr (std::is_same_v<T, double>) {
          std::string digits = plainNumber(v);
          appendHead(out, 'N', static_cast<long>(digits.size()), digits);
        } else if constexpr (std::is_same_v<T, base::Date>) {
          std::string digits = base::dtos(v);
          appendHead(out, 'D', static_cast<long>(digits.size()), digits);
        } else if constexpr (std::is_same_v<T, bool>) {
          appendHead(out, 'L', 1, v ? "T" : "F");
        } else if constexpr (std::is_same_v<T, ItemList>) {
          // A list item gets only its head carrying the element count; appendList writes the
          // elements after it, so WRITEDATA of a list emits just three bytes.
          appendHead(out, 'A', static_cast<long>(std::min<std::size_t>(v.size(), kMaxItemLength)), {});
        } else {
          appendHead(out, item.otherType, 0, {});
        }
      },
      item.value);
}

void appendList(std::string& out, const ItemList& list, int depth) {
  // The head's count is the capped size and exactly that many elements follow, so the reader's
  // count always matches what was written.
  std::size_t size = std::min<std::size_t>(list.size(), kMaxItemLength);
  appendHead(out, 'A', static_cast<long>(size), {});
  for (std::size_t i = 0; i < size; ++i) {
    const ListItem& item = list[i];
    // Too deep a list is stored empty rather than without end.
    if (item.isList() && depth < kMaxDepth)
      appendList(out, std::get<ItemList>(item.value), depth + 1);
    else if (item.isList())
      appendHead(out, 'A', 0, {});
    else
      appendItem(out, item);
  }
}

ItemList readList(int fd, long count, int depth) {
  ItemList list;
  // Past kMaxDepth the list comes back empty and no further bytes are read.
  if (depth > kMaxDepth) return list;
  for (long i = 0; i < count; ++i) {
    char head[3];
    if (!platform::file::readExact(fd, head, 3)) break;
    auto length = static_cast<int16_t>(
        static_cast<uint16_t>(static_cast<unsigned char>(head[1]) | (static_cast<unsigned char>(head[2]) << 8)));
    // Head bytes 0xFF 0xFF read as -1; a negative length ends the list at this point.
    if (length < 0) break;
    if (head[0] == 'A') {
      // For a list head the length is its element count, not a byte count, so no payload follows.
      list.emplace_back(readList(fd, length, depth + 1));
      continue;
    }
    std::string payload(static_cast<std::size_t>(length), '\0');
    // A short read ends the list; elements read before it are kept.
    if (length > 0 && !platform::file::readExact(fd, payload.data(), payload.size())) break;
    switch (head[0]) {
      case 'C': list.emplace_back(std::move(payload)); break;
      case 'N': list.emplace_back(std::strtod(payload.c_str(), nullptr)); break;
      case 'D': list.emplace_back(base::stod(payload)); break;
      case 'L': list.emplace_back(payload == "T"); break;
      // An unknown letter is kept on an empty item after its payload has been read, so the
      // following items still line up.
      default: {
        ListItem empty;
        empty.otherType = head[0];
        list.push_back(empty);
        break;
      }
    }
  }
  return list;
}

}  // namespace

std::string ListItem::text(std::string_view fallback) const {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  return std::string(fallback);
}

double ListItem::number(double fallback) const {
  if (const auto* d = std::get_if<double>(&value)) return *d;
  return fallback;
}

bool ListItem::logical(bool fallback) const {
  if (const auto* b = std::get_if<bool>(&value)) return *b;
  return fallback;
}

long WRITEDATA(int fd, const ListItem& item) {
  std::string data;
  appendItem(data, item);
  return platform::file::writeAll(fd, data) ? static_cast<long>(data.size()) : 0;
}

long ARRAY2FILE(std::string_view file, const ItemList& list, int depth, int fd) {
  std::string data;
  appendList(data, list, depth);
  if (fd >= 0) return platform::file::writeAll(fd, data) ? static_cast<long>(data.size()) : 0;
  return platform::file::replace(platform::path::resolve(file), data) ? static_cast<long>(data.size()) : 0;
}

ItemList FILE2ARRAY(std::string_view file, long count, int fd) {
  // With a handle, reading starts at depth 1 and takes count elements; count is used only on this
  // path.
  if (fd >= 0) return readList(fd, count, 1);
  auto path = platform::path::resolveExisting(file);
  if (!path) return {};
  platform::file::Fd in = platform::file::openFile(*path, O_RDONLY);
  if (!in.valid()) return {};
  ItemList result;
  char head[3];
  // A file shorter than three bytes, or whose first head is not a list, reads as an empty list.
  if (platform::file::readExact(in.get(), head, 3) && head[0] == 'A') {
    auto length = static_cast<int16_t>(
        static_cast<uint16_t>(static_cast<unsigned char>(head[1]) | (static_cast<unsigned char>(head[2]) << 8)));
    if (length > 0) result = readList(in.get(), length, 1);
  }
  return result;
}

}  // namespace output::pdf
