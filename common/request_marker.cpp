/*
 * Writes the <request>.err marker and compares modification times to tell whether it is current.
 */
#include "common/request_marker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file/file.h"

namespace common {

std::string requestMarkerOf(std::string_view request) { return std::string(request) + ".err"; }

bool requestMarked(std::string_view request) {
  struct stat file {};
  struct stat marker {};
  if (::stat(std::string(request).c_str(), &file) != 0 || ::stat(requestMarkerOf(request).c_str(), &marker) != 0) {
    return false;
  }
  const auto& a = marker.st_mtim;
  const auto& b = file.st_mtim;
  // Equal times count as marked.
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

bool markRequest(std::string_view request) {
  // Because of O_NOFOLLOW, a symbolic link at the marker path fails. futimens with nullptr stamps
  // the current time.
  const platform::file::Fd fd =
      platform::file::openFile(requestMarkerOf(request), O_WRONLY | O_CREAT | O_NOFOLLOW, 0664);
  return fd.valid() && ::futimens(fd.get(), nullptr) == 0;
}

}  // namespace common
