// Job files: the documents the office application prints into the scan folder. A line holding "@@" is
// a command line ("@@ NMR" destination, "@@ BTR" subject ...); every other line, wrapped at 130
// columns, is the document's text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace service {

// The parsed job file, handed to the journal writer or the print thread.
struct JobRecord {
  std::string file;  // full path of the job file
  std::string text;  // the text lines, each ended by CR LF
  std::string destination;
  std::string subject;
  int copies = 1;
  int fontMode = 1;
  std::string sender;
  int form = 0;
  std::string documentId = "0000000000";
  std::string user = "000";
};

// Width at which text lines are wrapped.
inline constexpr std::size_t kJobLineWidth = 130;
// Width to which a short text line is padded in the small font (font mode 2).
inline constexpr std::size_t kSmallFontWidth = 85;

// Parses the bytes of a job file (code page 850, CR LF line ends; any bytes are accepted).
JobRecord parseJobFile(std::string_view content, std::string file);

// The lines of a text (CR LF between them), each wrapped at the width as job file lines are.
std::vector<std::string> textLines(std::string_view text, std::size_t width);

// The document type of a document id (its characters 2 and 3 as a number; 0 when not digits).
int documentType(std::string_view documentId);

}  // namespace service
