#include "service/return_file.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "platform/path/path.h"

namespace service {

bool STRTOFILE(std::string_view text, const std::string& file) {
  const std::string target = platform::path::resolve(file);
  const std::string temporary = target + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return false;
  }
  bool ok = true;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n <= 0) {
      ok = false;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  if (ok && std::rename(temporary.c_str(), target.c_str()) == 0) {
    return true;
  }
  ::unlink(temporary.c_str());
  return false;
}

std::string DATNAME(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t separator = path.find_last_of("\\/");
  if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator)) {
    return std::string(path);
  }
  return std::string(path.substr(0, dot));
}

std::string returnFileText(int status, std::string_view subject) {
  std::string text = "1\r\n" + std::to_string(status) + "\r\n0\r\n";
  text += subject;
  text += status == 0 ? ",versendet" : ",nicht versendet";
  text += "\r\n";
  return text;
}

bool SAVERET(const std::string& jobFile, int status, std::string_view subject) {
  return STRTOFILE(returnFileText(status, subject), DATNAME(jobFile) + ".$$$");
}

}  // namespace service
