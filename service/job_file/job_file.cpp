/*
 * Turns a job file's content into a JobRecord. Each line loses its trailing CR, has its tabs
 * expanded and is wrapped to kJobLineWidth. Each piece is then an @@ command that sets a field, a
 * ### line that is dropped, or text appended with CRLF. Commands act in file order, so MSG 2 pads
 * only the text lines after it. textLines rewraps the stored text, and documentType reads a number
 * from a document id.
 */
#include "service/job_file/job_file.h"

#include <array>
#include <limits>

#include "base/xbase_number.h"

namespace service {
namespace {

constexpr std::size_t kTabWidth = 4;

std::string_view trimBlanks(std::string_view text) {
  // Tabs are already expanded when this runs, so only space, CR and LF count.
  const auto isBlank = [](char c) { return c == ' ' || c == '\r' || c == '\n'; };
  while (!text.empty() && isBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

std::string expandTabs(std::string_view line) {
  if (line.find('\t') == std::string_view::npos) {
    return std::string(line);
  }
  std::string out;
  out.reserve(line.size() + 16);
  for (char c : line) {
    if (c == '\t') {
      // Moves to the next multiple of four: "ab\tc" becomes "ab  c", and a tab at column 4 gives
      // four blanks.
      out.append(kTabWidth - out.size() % kTabWidth, ' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Cuts one source line into pieces of at most width columns, at a blank where there is one (the blank
// at the cut is consumed), a word longer than the width is cut at the width.
template <typename Sink>
void wrapLine(std::string_view line, std::size_t width, Sink&& sink) {
  while (line.size() > width) {
    std::size_t cut = width;
    std::size_t next = width;
    // At width 10, "hello world again" yields "hello", "world" and "again". A blank only at
    // position 0 is not used, since the piece would be empty; the word is cut at the width
    // instead.
    if (line[width] == ' ') {
      next = width + 1;
    } else {
      const std::size_t blank = line.substr(0, width).rfind(' ');
      if (blank != std::string_view::npos && blank > 0) {
        cut = blank;
        next = blank + 1;
      }
    }
    sink(line.substr(0, cut));
    line.remove_prefix(next);
  }
  // Always emitted, so an empty source line still gives one empty piece.
  sink(line);
}

struct Keyword {
  std::string_view word;
  // Exactly one of the two pointers is set: text keywords store the trimmed value, number keywords
  // its valInt.
  std::string JobRecord::*text = nullptr;
  int JobRecord::*number = nullptr;
};

const std::array<Keyword, 8> kKeywords = {{
    {"@@ BTR", &JobRecord::subject, nullptr},
    {"@@ NMR", &JobRecord::destination, nullptr},
    {"@@ WDH", nullptr, &JobRecord::copies},
    {"@@ MSG", nullptr, &JobRecord::fontMode},
    {"@@ FRM", nullptr, &JobRecord::form},
    {"@@ SDN", &JobRecord::sender, nullptr},
    {"@@ IDN", &JobRecord::documentId, nullptr},
    {"@@ BNZ", &JobRecord::user, nullptr},
}};

void commandLine(std::string_view line, JobRecord& record) {
  if (line.size() < 6) {
    return;
  }
  // Only the first six characters are compared. A piece with @@ elsewhere, or with an unknown
  // keyword, sets nothing and is not kept as text; a repeated keyword overwrites.
  const std::string_view head = line.substr(0, 6);
  for (const Keyword& keyword : kKeywords) {
    if (head != keyword.word) {
      continue;
    }
    // The value starts at column 7, after one separator: "@@ WDH 3" sets copies to 3.
    const std::string_view value = line.size() > 7 ? trimBlanks(line.substr(7)) : std::string_view();
    if (keyword.text != nullptr) {
      record.*keyword.text = std::string(value);
    } else {
      record.*keyword.number = base::valInt(value);
    }
    return;
  }
}

void textLine(std::string_view piece, JobRecord& record) {
  std::string line;
  line.reserve(kSmallFontWidth + 2);
  for (char c : piece) {
    if (c != '\r' && c != '\n') {
      line.push_back(c);
    }
  }
  while (!line.empty() && line.back() == ' ') {
    line.pop_back();
  }
  // With font mode 2, a line that is shorter than kSmallFontWidth is padded with blanks to that
  // width.
  if (record.fontMode == 2 && line.size() < kSmallFontWidth) {
    line.resize(kSmallFontWidth, ' ');
  }
  record.text += line;
  record.text += "\r\n";
}

}  // namespace

int documentType(std::string_view documentId) {
  if (documentId.size() < 3) {
    return 0;
  }
  const char a = documentId[1];
  const char b = documentId[2];
  // "R12..." gives 12; "R1x" or an id shorter than three characters gives 0.
  if (a < '0' || a > '9' || b < '0' || b > '9') {
    return 0;
  }
  return (a - '0') * 10 + (b - '0');
}

JobRecord parseJobFile(std::string_view content, std::string file) {
  JobRecord record;
  record.file = std::move(file);
  record.text.reserve(content.size() + content.size() / 64);
  std::size_t start = 0;
  // Content ending in a newline gives no extra empty line, since start then equals the size; empty
  // content gives empty text.
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) {
      end = content.size();
    }
    std::string_view raw = content.substr(start, end - start);
    if (!raw.empty() && raw.back() == '\r') {
      raw.remove_suffix(1);
    }
    const std::string line = expandTabs(raw);
    wrapLine(line, kJobLineWidth, [&record](std::string_view piece) {
      if (piece.find("@@") != std::string_view::npos) {
        commandLine(piece, record);
      } else if (piece.find("###") == std::string_view::npos) {
        textLine(piece, record);
      }
    });
    start = end + 1;
  }
  return record;
}

std::vector<std::string> textLines(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  // Each CRLF line is wrapped on its own. A final line without CRLF is still taken, and an empty
  // line in between yields an empty entry.
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    wrapLine(text.substr(0, end), width, [&lines](std::string_view piece) { lines.emplace_back(piece); });
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
  }
  return lines;
}

}  // namespace service
