// Single-instance markers: a file held open with an exclusive flock for as long as the program runs
// ("<name>.run", the program copy). A second instance fails to get the lock. A marker left on disk by
// a crash is harmless: its lock died with the process.
#pragma once

#include <string>
#include <string_view>

namespace platform::lock {

class Marker {
 public:
  // Creates the file when missing (mode 0644) and takes the exclusive lock without waiting.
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
  // Deletes the file while still holding the lock, then releases it (the service's orderly end).
  void closeAndRemove();

 private:
  static Marker acquire(std::string_view path, bool create);
  int fd_ = -1;
  int error_ = 0;
  std::string path_;
};

}  // namespace platform::lock
