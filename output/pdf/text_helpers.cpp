/*
 * Small formatting and file-query helpers for the PDF writer, built on the C library and POSIX
 * calls.
 */
#include "output/pdf/text_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/path/path.h"

namespace output::pdf {

long long FILEPOS(int fd) { return ::lseek(fd, 0, SEEK_CUR); }

std::string CHR_RGB(char c) {
  char buf[16];
  // Example: '\x80' is 128 / 255 = 0.502, printed as "0.50"; the cast keeps bytes above 127
  // positive.
  std::snprintf(buf, sizeof buf, "%4.2f", static_cast<unsigned char>(c) / 255.0);
  return buf;
}

std::string TIMEASAMPM(std::string_view time) {
  std::string text(time);
  int hour = std::atoi(text.substr(0, 2).c_str());
  if (hour < 12) {
    text += " am";
  } else if (hour == 12) {
    text += " pm";
  } else {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%2d", (hour - 12) % 100);
    text = std::string(buf) + (text.size() > 2 ? text.substr(2) : std::string()) + " pm";
  }
  // Characters 0 to 4 keep hh:mm and those from 9 on keep the am/pm word, dropping ":ss " between
  // them: " 1:05:00 pm" becomes " 1:05pm".
  std::string result = text.substr(0, 5);
  if (text.size() > 9) result += text.substr(9);
  return result;
}

long long FILESIZE(std::string_view file) {
  auto path = platform::path::resolveExisting(file);
  if (!path) return 0;
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) return 0;
  return static_cast<long long>(st.st_size);
}

}  // namespace output::pdf
