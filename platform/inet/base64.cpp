/*
 * Encodes bytes to standard Base64 and decodes them back. The encoder works out the exact output
 * size from the input length and line length, writes through a raw pointer, and cuts the string at
 * that pointer at the end. Whole groups of three bytes become four characters, and a tail of one
 * or two bytes gets "=" fill. The decoder looks up each character in kReverse, gathers six bits
 * per character in an accumulator, and emits a byte whenever eight bits have gathered.
 */
#include "platform/inet/base64.h"

#include <array>
#include <cstdint>

namespace platform::inet {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet maps to -1, which base64Decode takes as invalid; "=" is one of
// them, but the decoder tests for it before the lookup.
constexpr std::array<std::int8_t, 256> makeReverse() {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr auto kReverse = makeReverse();

inline void encodeGroup(const unsigned char* in, char* out) {
  const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
  out[0] = kAlphabet[v >> 18];
  out[1] = kAlphabet[(v >> 12) & 63];
  out[2] = kAlphabet[(v >> 6) & 63];
  out[3] = kAlphabet[v & 63];
}

}  // namespace

std::string base64Encode(std::string_view data, std::size_t lineLength) {
  // Example: 4 input bytes give (4 + 2) / 3 * 4 = 8 characters, fill included.
  const std::size_t encodedSize = (data.size() + 2) / 3 * 4;
  std::string out;
  // One CR LF per line, a partial last line included: 8 characters at lineLength 76 make one line,
  // so 10 characters in all.
  std::size_t lines = lineLength ? (encodedSize + lineLength - 1) / lineLength : 0;
  out.resize(encodedSize + lines * 2);
  char* p = out.data();
  std::size_t column = 0;
  auto put = [&](char c) {
    *p++ = c;
    if (lineLength && ++column == lineLength) {
      *p++ = '\r';
      *p++ = '\n';
      column = 0;
    }
  };
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t i = 0;
  const std::size_t n = data.size();
  // This path needs lines made of whole groups: with lineLength 72, each line takes 54 input
  // bytes. It leaves column at 0, so put goes on from the start of a line.
  if (lineLength && lineLength % 4 == 0) {
    // Whole lines at once: lineLength / 4 groups of three bytes, then the line end.
    const std::size_t lineBytes = lineLength / 4 * 3;
    char* q = p;
    for (; i + lineBytes <= n; i += lineBytes) {
      for (std::size_t g = 0; g < lineBytes; g += 3, q += 4) encodeGroup(in + i + g, q);
      q[0] = '\r';
      q[1] = '\n';
      q += 2;
    }
    p = q;
  }
  if (!lineLength) {
    char* q = p;
    for (; i + 3 <= n; i += 3, q += 4) encodeGroup(in + i, q);
    p = q;
  } else {
    // Line lengths that cut through a group, and the whole groups after the last full line of the
    // fast path, go through put, which counts columns.
    for (; i + 3 <= n; i += 3) {
      const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
      put(kAlphabet[v >> 18]);
      put(kAlphabet[(v >> 12) & 63]);
      put(kAlphabet[(v >> 6) & 63]);
      put(kAlphabet[v & 63]);
    }
  }
  if (i < n) {
    // Example tail: one byte left gives two characters and "==", two bytes give three characters
    // and "=".
    std::uint32_t v = in[i] << 16;
    if (i + 1 < n) v |= in[i + 1] << 8;
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=');
    put('=');
  }
  // A partial last line still gets its CR LF, which the size above counted.
  if (lineLength && column) {
    *p++ = '\r';
    *p++ = '\n';
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0;
  bool padding = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    // After "=", any alphabet character gives no value, while blanks and further "=" are accepted;
    // leftover bits under eight are dropped, so "QQ" without fill still decodes to one byte.
    if (c == '=') {
      padding = true;
      continue;
    }
    const int v = kReverse[static_cast<unsigned char>(c)];
    if (v < 0 || padding) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace platform::inet
