// The one way to read, write, append and replace files. Paths are taken as they stand on disk
// (resolve them with platform/path first); every system call goes through sys.h, so that the tests'
// fault seam (fault.h) reaches every writer. Failures answer false or nullopt with errno set.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::file {

// A file descriptor owned by one scope: closed however the scope is left; movable.
class Fd {
 public:
  explicit Fd(int fd = -1) noexcept : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now; false when there was none or the close reported an error (such as a failed delayed
  // write), with errno set.
  bool close() noexcept;

 private:
  int fd_;
};

// Files of an installation are shared by the users of the data folder's group: the service's own
// user, the tool it starts, an administrator running either by hand. A file that openFile creates
// with group write in its mode keeps read and write for its group whatever the creator's umask (a
// hand-run program under umask 022 would otherwise leave tables, memos, indexes and logs that the
// service cannot write); others get what the umask leaves of the mode. Every creator uses this mode
// unless a file is private to its user.
inline constexpr mode_t kSharedFileMode = 0664;

// open(2) with O_CLOEXEC always added: no started program inherits our files or locks. With O_CREAT
// and group write in mode, a file it creates (an empty file of ours) gets its group's read and write
// back from the umask (see kSharedFileMode).
Fd openFile(const std::string& path, int flags, mode_t mode = kSharedFileMode);
// openFile for a name in the folder that an open descriptor holds (openat(2)): the name is looked up
// in the very folder that was checked, not reached by its path again.
Fd openFileAt(int folder, const std::string& name, int flags, mode_t mode = kSharedFileMode);

constexpr size_t kNoLimit = static_cast<size_t>(-1);

// The whole content of a regular file; nullopt when it is missing (ENOENT), not a regular file
// (EISDIR), unreadable, or longer than maxBytes (EFBIG).
std::optional<std::string> readAll(const std::string& path, size_t maxBytes = kNoLimit);
// From an open descriptor's position to its end.
std::optional<std::string> readAll(int fd, size_t maxBytes = kNoLimit);

// Reads exactly size bytes from the descriptor's position; false at an error or an earlier end.
bool readExact(int fd, void* data, size_t size);
// Writes every byte (short writes and EINTR handled).
bool writeAll(int fd, std::string_view bytes);
bool pwriteAll(int fd, const void* data, size_t size, off_t offset);
// Reads up to size bytes at offset, repeating short reads; the bytes read (fewer only at the end of
// the file), or -1.
ssize_t preadFull(int fd, void* data, size_t size, off_t offset);

// Appends bytes in one write at the end (O_APPEND), creating the file with mode when missing, so that
// the appends of several processes never interleave within one entry.
bool append(const std::string& path, std::string_view bytes, mode_t mode = kSharedFileMode);

// Whether a written file must survive a power loss once its writer is done: kSynced for the only copy
// of something (a file kept for the user, handed to a peer, a receipt, a claim); kScratch for a file
// that lives for seconds or is made anew on every run (a rendering about to be sent), which is still
// put under its name whole, by rename, but costs no sync. The caller says which.
enum class Durability { kSynced, kScratch };

// fsync of a file, and of a folder so that names created or renamed in it survive a crash.
bool syncFile(int fd);
bool syncFolder(const std::string& folder);

bool removeFile(const std::string& path);
// What a file mode names, for a line that refuses it: "a symbolic link", "a file", "a folder", "a FIFO",
// "a socket", "a device", else "something else".
std::string kindOf(mode_t mode);
// Renames and syncs the target's folder, so that the new name is on disk when this returns.
bool renameFile(const std::string& from, const std::string& to);

// Renames without replacing an existing target (false with EEXIST) and without syncing the folder: a
// claim of a file under a working name, which has to hold at once for every process and survive a
// kill of this one, not a power loss (a sync per claim would cost a burst of files seconds).
bool claimFile(const std::string& from, const std::string& to);

// A file that replaces another (or is new): written under a unique temporary name beside the target
// (opened close-on-exec, the existing target's mode kept, else modeIfNew under the umask) and renamed
// over the target by commit(), after the data reached the disk; the folder is synced after the
// rename. Without a successful commit the temporary file is removed and the target is untouched.
// Libraries that write by path may write temporaryPath() themselves and then commit(). A scratch commit
// renames without either sync.
class ReplacementFile {
 public:
  explicit ReplacementFile(std::string target, mode_t modeIfNew = kSharedFileMode);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Created, and every write so far succeeded.
  bool ok() const { return fd_.valid() && !failed_; }
  bool write(std::string_view bytes);
  // Bytes passed to write() so far.
  long long size() const { return size_; }
  bool commit(Durability durability = Durability::kSynced);
  void discard();

  const std::string& target() const { return target_; }
  const std::string& temporaryPath() const { return temp_; }

 private:
  bool flush();

  std::string target_;
  std::string temp_;
  Fd fd_;
  std::string buffer_;
  long long size_ = 0;
  bool failed_ = false;
};

// Replaces path by bytes in one call (temporary file, sync, rename, folder sync; no sync for scratch).
bool replace(const std::string& path, std::string_view bytes, mode_t modeIfNew = kSharedFileMode,
             Durability durability = Durability::kSynced);

// A replacement's temporary file name "<target>.~<pid>-<number>" (without folder): the target's name
// and the process that wrote it. Nothing for any other name.
struct TemporaryName {
  std::string_view target;
  pid_t writer = 0;
};
std::optional<TemporaryName> temporaryNameOf(std::string_view name);

// Removes the temporary files that replacements of target left when their process was killed. Only
// for a caller that holds whatever every writer of target holds (a lock, a claim), so that none of
// them belongs to a live writer. The number removed.
int removeTemporaryFiles(const std::string& target);

}  // namespace platform::file
