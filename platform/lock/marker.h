// Single-instance markers: a file held open with an exclusive flock for as long as the program runs
// ("<name>.run", the program copy). A second instance fails to get the lock. The file itself is only
// the lock's anchor and stays on disk after every end: the lock dies with the process, and an
// instance of another user (an administrator trying the service by hand) must not leave the
// service's own user a marker it cannot create again in a folder it may not write.
#pragma once

#include <string>
#include <string_view>

namespace platform::lock {

class Marker {
 public:
  // Creates the file when missing (read and write for its group as well, whatever the umask, so that
  // the service's group keeps it usable) and takes the exclusive lock without waiting. An existing
  // file that this user may not write is opened read-only: flock works on any open file.
  static Marker create(std::string_view path);
  // Opens an existing file read-only (the program copy) and takes the exclusive lock without waiting.
  static Marker holdExisting(std::string_view path);

  Marker() = default;
  Marker(Marker&& other) noexcept;
  Marker& operator=(Marker&& other) noexcept;
  Marker(const Marker&) = delete;
  Marker& operator=(const Marker&) = delete;
  ~Marker();  // closes (releases the lock), leaves the file

  bool held() const { return fd_ >= 0; }
  // errno of the failure: EWOULDBLOCK when another instance holds it.
  int error() const { return error_; }
  const std::string& path() const { return path_; }

  // Releases the lock and keeps the file.
  void close();

 private:
  static Marker acquire(std::string_view path, bool create);
  int fd_ = -1;
  int error_ = 0;
  std::string path_;
};

}  // namespace platform::lock
