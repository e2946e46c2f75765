#include "output/pdf/text_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/path/path.h"
#include "platform/file/file.h"
#include "platform/process/process.h"

namespace output::pdf {

namespace {

bool isDelimiter(std::string_view delimiters, char c) { return delimiters.find(c) != std::string_view::npos; }

}  // namespace

long long FILEPOS(int fd) { return ::lseek(fd, 0, SEEK_CUR); }

std::string CHR_RGB(char c) {
  char buf[16];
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

TokenResult ALLTOKEN(std::string_view text, std::string_view delimiters, long n, int mode) {
  long count = 0;
  std::size_t i = 0;
  while (i < text.size() && isDelimiter(delimiters, text[i])) ++i;
  while (i < text.size()) {
    std::size_t start = i;
    while (i < text.size() && !isDelimiter(delimiters, text[i])) ++i;
    ++count;
    if (mode != 0 && count == n) {
      if (mode == 1) return std::string(text.substr(start, i - start));
      return static_cast<long>(start + 1);
    }
    while (i < text.size() && isDelimiter(delimiters, text[i])) ++i;
  }
  return count;
}

long NUMTOKEN(std::string_view text, std::string_view delimiters) {
  return std::get<long>(ALLTOKEN(text, delimiters, 0, 0));
}

TokenResult TOKEN(std::string_view text, std::string_view delimiters, long n) {
  return ALLTOKEN(text, delimiters, n, 1);
}

long ATTOKEN(std::string_view text, std::string_view delimiters, long n) {
  return std::get<long>(ALLTOKEN(text, delimiters, n, 2));
}

long NUMAT(std::string_view what, std::string_view text) {
  if (what.empty()) return 0;
  long count = 0;
  std::size_t pos = text.find(what);
  while (pos != std::string_view::npos) {
    ++count;
    pos = text.find(what, pos + 1);
  }
  return count;
}

bool RUNEXTERNAL(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return false;
  return platform::process::run(argv) == 0;
}

std::string FILETOSTR(std::string_view file) {
  auto path = platform::path::resolveExisting(file);
  if (!path) return {};
  return platform::file::readAll(*path).value_or(std::string());
}

}  // namespace output::pdf
