/*
 * Implements File over POSIX descriptors, and the path helpers beside it. Every failing system
 * call becomes a DbfError carrying errno. Reads and writes are positional, so they need no shared
 * file offset. view serves record bytes from one read-only shared mapping: it re-reads the file's
 * size whenever a range passes the size last seen or a quota of served bytes runs out, and it maps
 * again only when the file has grown. The helpers pick names case-insensitively and keep a
 * companion file's extension in its table's case.
 */
#include "platform/dbf/os_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/ascii.h"
#include "platform/dbf/error.h"
#include "platform/file/sys.h"

namespace platform::dbf {

namespace sys = platform::file::sys;

namespace {

[[noreturn]] void throwOs(int genCode, const char* what, const std::string& path) {
  // errno is read before the message is built, because the string operations that follow may
  // change it.
  const int err = errno;
  throw DbfError(genCode, std::string(what) + " (" + std::strerror(err) + ")", path, 0, err);
}

}  // namespace

File::File(const std::string& path, Mode mode) : path_(path) {
  int flags = 0;
  switch (mode) {
    case Mode::kReadOnly: flags = O_RDONLY; break;
    case Mode::kReadWrite: flags = O_RDWR; break;
    case Mode::kCreate: flags = O_RDWR | O_CREAT | O_TRUNC; break;
  }
  // An open interrupted by a signal is tried again; any other failure falls through to the error
  // below.
  do {
    // Tables, memos and indexes are shared by the data folder's group, whoever creates them.
    fd_ = platform::file::openFile(path, flags, platform::file::kSharedFileMode);
  } while (!fd_.valid() && errno == EINTR);
  if (!fd_.valid()) {
    throwOs(mode == Mode::kCreate ? kEgCreate : kEgOpen, mode == Mode::kCreate ? "Create error" : "Open error", path);
  }
}

Mapping::Mapping(Mapping&& other) noexcept : data_(other.data_), length_(other.length_) {
  other.data_ = nullptr;
  other.length_ = 0;
}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    // The old mapping is released first, so the swap leaves the moved-from object empty.
    unmap();
    std::swap(data_, other.data_);
    std::swap(length_, other.length_);
  }
  return *this;
}

Mapping::~Mapping() { unmap(); }

void Mapping::unmap() {
  if (data_) ::munmap(data_, length_);
  data_ = nullptr;
  length_ = 0;
}

bool Mapping::map(int fd, size_t length) {
  unmap();
  // A zero length maps nothing and still succeeds, since mmap rejects a zero length; view then
  // finds no room and maps again once the file has data.
  if (length == 0) return true;
  void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return false;
  data_ = static_cast<char*>(p);
  length_ = length;
  return true;
}

void File::close() {
  mapping_ = Mapping();
  fd_ = platform::file::Fd();
}

const char* File::view(uint64_t offset, size_t size) {
  if (unmappable_ || !fd_.valid()) return nullptr;
  const uint64_t end = offset + size;
  // Example: a range ending past the last size seen, or 64 KiB served since the last check, costs
  // one fstat here.
  if (end > checkedSize_ || served_ >= kViewCheckBytes) {
    checkedSize_ = this->size();
    served_ = 0;
    if (end > checkedSize_) return nullptr;
    if (checkedSize_ > mapping_.length()) {
      // Grown: mapped again with room to grow, so that a table others append to is not remapped for
      // every record. Pages past the end stay untouched.
      const uint64_t room = checkedSize_ + checkedSize_ / 4 + (uint64_t{1} << 20);
      if (!mapping_.map(fd_.get(), static_cast<size_t>(room))) {
        // A failed mmap is permanent for this File: every later view returns nullptr and callers
        // fall back to readAt.
        unmappable_ = true;
        return nullptr;
      }
    }
  }
  // This counts toward the quota that forces the next size check.
  served_ += size;
  return mapping_.data() + offset;
}

size_t File::readAt(uint64_t offset, void* buffer, size_t size) const {
  const ssize_t n = platform::file::preadFull(fd_.get(), buffer, size, static_cast<off_t>(offset));
  // Only a negative result is an error; a short count means the end of the file was reached, and
  // readExact turns that into corruption.
  if (n < 0) throwOs(kEgRead, "Read error", path_);
  return static_cast<size_t>(n);
}

void File::readExact(uint64_t offset, void* buffer, size_t size, const char* what) const {
  if (readAt(offset, buffer, size) < size) {
    throw DbfError(kEgCorruption, std::string("Corruption detected (") + what + ")", path_);
  }
}

void File::writeAt(uint64_t offset, const void* data, size_t size) {
  if (!platform::file::pwriteAll(fd_.get(), data, size, static_cast<off_t>(offset)))
    throwOs(kEgWrite, "Write error", path_);
}

uint64_t File::size() const {
  struct stat st;
  if (sys::fstat(fd_.get(), &st) != 0) throwOs(kEgRead, "Stat error", path_);
  return static_cast<uint64_t>(st.st_size);
}

std::pair<uint64_t, uint64_t> File::identity() const {
  struct stat st;
  if (sys::fstat(fd_.get(), &st) != 0) throwOs(kEgRead, "Stat error", path_);
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

void File::truncate(uint64_t size) {
  // Lowering the size seen means a view past the new end checks the file again instead of touching
  // pages beyond it.
  checkedSize_ = std::min(checkedSize_, size);
  if (sys::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0) throwOs(kEgWrite, "Truncate error", path_);
}

void File::sync() {
  if (fd_.valid() && !platform::file::syncFile(fd_.get())) throwOs(kEgWrite, "Write error", path_);
}

bool File::tryLock(uint64_t offset, uint64_t length, bool exclusive) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  for (;;) {
    if (sys::fcntlLock(fd_.get(), F_OFD_SETLK, &fl) == 0) return true;
    // A conflicting lock (EAGAIN or EACCES) is a plain false; only other errors throw.
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    throwOs(kEgLock, "Lock error", path_);
  }
}

void File::unlock(uint64_t offset, uint64_t length) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  // Unlock failures other than interruption are ignored.
  while (sys::fcntlLock(fd_.get(), F_OFD_SETLK, &fl) != 0 && errno == EINTR) {}
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string findCaseInsensitive(const std::string& path) {
  if (fileExists(path)) return path;
  const size_t slash = path.find_last_of('/');
  // The folder is derived from the path: "a.dbf" is searched in ".", "/a.dbf" in "/".
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return {};
  std::string found;
  while (const dirent* e = ::readdir(dir)) {
    if (base::equalsNoCase(e->d_name, name)) {
      found = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + e->d_name;
      // A name that matches but is not a regular file, such as a folder, is skipped and the search
      // goes on.
      if (fileExists(found)) break;
      found.clear();
    }
  }
  ::closedir(dir);
  return found;
}

std::string companionPath(const std::string& path, std::string_view upperExt) {
  const size_t slash = path.find_last_of('/');
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  // Any lower-case letter in the table's name selects a lower-case extension: "Data.dbf" gets
  // ".fpt", "DATA.DBF" gets ".FPT".
  const bool lower = base::upperAscii(name) != name;
  return replaceExtension(path, lower ? base::lowerAscii(upperExt) : std::string(upperExt));
}

std::string baseNameUpper(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // A leading dot is not an extension: ".hidden" becomes ".HIDDEN".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return base::upperAscii(name);
}

std::string replaceExtension(const std::string& path, const std::string& ext) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot that lies only in a folder name means there is no extension, so ext is appended:
  // "dir.v1/table" becomes "dir.v1/table.cdx".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ext;
  return path.substr(0, dot) + ext;
}

}  // namespace platform::dbf
