/*
 * Converts text between code page 850, Windows 1252 and UTF-8, rewrites files in place with that
 * conversion, strips quotes from delimited lines, and converts between big-endian UCS-2 and UTF-8.
 * DAT2TYP reads the whole file, picks a trace label, runs the content through convertText and
 * writes it through a ReplacementFile that replaces the file only on commit. The UCS-2 helpers
 * each run twice: once with a null target to count the output bytes, then into a string of exactly
 * that size.
 */
#include "tool/convert.h"

#include "base/codepage.h"
#include "common/file_text.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "tool/logs.h"
#include "tool/tool_paths.h"

namespace tool {

std::string convertText(std::string_view text, int conversion) {
  std::string out;
  switch (conversion) {
    case kOemToAnsi: out = base::cp850ToCp1252(text); break;
    case kAnsiToOem: out = base::cp1252ToCp850(text); break;
    case kOemToUtf8: out = base::cp850ToUtf8(text); break;
    case kUtf8ToOem: out = base::utf8ToCp850(text); break;
    default: out = std::string(text); break;
  }
  // Line ends are changed only when the text has no CR LF at all: "a\nb" becomes "a\r\nb", while
  // in "a\r\nb\nc" the one CR LF leaves the lone LF alone.
  if (out.find("\r\n") == std::string::npos && out.find('\n') != std::string::npos) {
    std::string crlf;
    // A guess of one added CR per 16 bytes plus 8; longer results simply let the string grow.
    crlf.reserve(out.size() + out.size() / 16 + 8);
    for (char c : out) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    out.swap(crlf);
  }
  return out;
}

void DAT2TYP(std::string_view file, int conversion) {
  const std::string name(file);
  std::string path = toolPath(file);
  // A missing path or a folder is traced and nothing is written.
  if (!platform::path::exists(path) || platform::path::isFolder(path)) {
    DEBBUCH("ERROR FILE NOT FOUND " + name);
    return;
  }
  const auto content = platform::file::readAll(path);
  if (!content) {
    DEBBUCH("ERROR OPEN FILE " + name);
    return;
  }
  // The label for any conversion number other than the four named ones.
  const char* traceText = "XXL->OEM ";
  switch (conversion) {
    case kOemToAnsi: traceText = "OEM->ANSI "; break;
    case kAnsiToOem: traceText = "ANSI->OEM "; break;
    case kOemToUtf8: traceText = "OEM->UTF8 "; break;
    case kUtf8ToOem: traceText = "UTF8->OEM "; break;
    default: break;
  }
  // Created before the trace line, so a failure here traces only the error.
  platform::file::ReplacementFile target(path);
  if (!target.ok()) {
    DEBBUCH("ERROR OPEN FILE " + name);
    return;
  }
  DEBBUCH(traceText + name);
  // A failed write and a failed commit give the same trace line.
  if (!target.write(convertText(*content, conversion)) || !target.commit()) {
    DEBBUCH("ERROR OPEN FILE " + name);
  }
}

std::string CSV2TXT(std::string_view line, char separator) {
  if (line.find('"') == std::string_view::npos) return std::string(line);
  std::string out;
  out.reserve(line.size());
  bool inside = false;
  // Each quote flips the state and is dropped; separators are dropped only while inside. With ';',
  // a;"b;c";d gives a;bc;d, and an odd quote leaves every later separator dropped.
  for (char c : line) {
    if (c == '"') {
      inside = !inside;
    } else if (!(inside && c == separator)) {
      out += c;
    }
  }
  return out;
}

// The tool's names (blanks around a name and its extension dropped), read by the one whole-file reader.
std::string FILE2STR(std::string_view file) { return common::FILETOSTR(toolPath(file)); }

std::size_t ucs2_to_utf8(const unsigned char* source, std::size_t length, unsigned char* target) {
  std::size_t n = 0;
  auto put = [&](unsigned v) {
    if (target != nullptr) target[n] = static_cast<unsigned char>(v);
    ++n;
  };
  // Bytes pair high first; a last odd byte is never read. For 0x00 0xE4 the unit is 0xE4, which
  // gives 0xC0|3 = 0xC3 and 0x80|0x24 = 0xA4.
  for (std::size_t i = 0; i + 1 < length; i += 2) {
    unsigned unit = (static_cast<unsigned>(source[i]) << 8) | source[i + 1];
    if (unit < 0x80) {
      put(unit);
    } else if (unit < 0x800) {
      put(0xC0 | (unit >> 6));
      put(0x80 | (unit & 0x3F));
    } else {
      put(0xE0 | (unit >> 12));
      put(0x80 | ((unit >> 6) & 0x3F));
      put(0x80 | (unit & 0x3F));
    }
  }
  return n;
}

std::size_t utf8_to_ucs2(const unsigned char* source, std::size_t length, unsigned char* target) {
  std::size_t n = 0;
  auto put = [&](unsigned unit) {
    if (target != nullptr) {
      target[n] = static_cast<unsigned char>(unit >> 8);
      target[n + 1] = static_cast<unsigned char>(unit & 0xFF);
    }
    n += 2;
  };
  // The bounds check keeps a sequence cut off at the end from reading past length.
  auto continuation = [&](std::size_t at) { return at < length && (source[at] & 0xC0) == 0x80; };
  std::size_t i = 0;
  while (i < length) {
    unsigned b = source[i];
    if (b < 0x80) {
      put(b);
      i += 1;
    } else if (b >= 0xC0 && b < 0xE0 && continuation(i + 1)) {
      put(((b & 0x1F) << 6) | (source[i + 1] & 0x3F));
      i += 2;
    } else if (b >= 0xE0 && b < 0xF0 && continuation(i + 1) && continuation(i + 2)) {
      put(((b & 0x0F) << 12) | ((source[i + 1] & 0x3F) << 6) | (source[i + 2] & 0x3F));
      i += 3;
    } else {
      put('?');
      i += 1;
    }
  }
  return n;
}

std::string UCS2TOUTF8(std::string_view ucs2) {
  const auto* src = reinterpret_cast<const unsigned char*>(ucs2.data());
  // The first pass only counts; the second fills the buffer it sized.
  std::string out(ucs2_to_utf8(src, ucs2.size(), nullptr), '\0');
  ucs2_to_utf8(src, ucs2.size(), reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

std::string UTF8TOUCS2(std::string_view utf8) {
  const auto* src = reinterpret_cast<const unsigned char*>(utf8.data());
  std::string out(utf8_to_ucs2(src, utf8.size(), nullptr), '\0');
  utf8_to_ucs2(src, utf8.size(), reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

}  // namespace tool
