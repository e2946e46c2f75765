// Files that other programs drop into a folder: the office application prints its job files into the
// scan folder, on this host or through the file server. Such a file may be taken only once its writer
// has closed it, however long the writer pauses in the middle; Linux tells that in two ways:
//  - a read lease (F_SETLEASE F_RDLCK), which cannot be had while any process, the file server's
//    included, holds the file open for writing, and which is broken as soon as one opens it for
//    writing again; it needs the file's owner or CAP_LEASE and a local file system;
//  - inotify's close-after-write event on the folder, for a file written in place and not changed
//    since it was closed (a file renamed into the folder, or there before the watch began, is unknown).
// Where neither can tell, the caller waits until the file has stood unchanged for a while.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file/file.h"

namespace platform::dropfolder {

enum class Writer {
  kClosed,   // no process holds it open for writing
  kOpen,     // a writer still has it open (or wrote since its last close)
  kUnknown,  // nothing here can tell
};

// What a file was when it was read: a file whose identity changed is no longer the file that was read.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const Identity&) const = default;
};

// The identity of the file a name shows now; nothing when there is none.
std::optional<Identity> identityAt(const std::string& path);

// A dropped file opened for reading, with a read lease on it when the system grants one. The open
// never waits for another holder's lease (a file server's), and the lease lives until the object goes.
class DroppedFile {
 public:
  // Not valid() when it cannot be opened (errno kept in error(): EWOULDBLOCK while another holder's
  // lease stands, ENOENT when it is gone) or is not a regular file.
  static DroppedFile open(const std::string& path);

  DroppedFile() = default;
  DroppedFile(DroppedFile&&) noexcept = default;
  DroppedFile& operator=(DroppedFile&&) noexcept = default;

  bool valid() const { return fd_.valid(); }
  int error() const { return error_; }
  // The identity when it was opened.
  const Identity& identity() const { return identity_; }
  // Whether a writer had it open when it was opened (from the lease; kUnknown without one).
  Writer writer() const { return writer_; }
  bool leased() const { return leased_; }

  // The whole content from the start.
  std::optional<std::string> readAll();
  // Still unchanged since it was opened (size and time of the open file), and, with a lease, no
  // process has asked to open it for writing since.
  bool unchanged() const;
  // unchanged(), and the name at path shows this very file.
  bool unchangedAt(const std::string& path) const;
  // Gives up the lease and the file.
  void close();

 private:
  file::Fd fd_;
  int error_ = 0;
  Identity identity_;
  Writer writer_ = Writer::kUnknown;
  bool leased_ = false;
};

// Watches one folder with inotify: which files were closed after they were written in it.
class WriterWatch {
 public:
  // Not active() when the folder cannot be watched (missing, or no inotify there).
  explicit WriterWatch(std::string folder);
  WriterWatch(const WriterWatch&) = delete;
  WriterWatch& operator=(const WriterWatch&) = delete;

  bool active() const { return fd_.valid(); }
  // Readable when events have arrived (-1 when not active): for waiting on the folder's changes.
  int fd() const { return fd_.get(); }
  // Active on a local file system, whose every change in the folder makes an event (also the writes
  // of a file server on this host). A network file system's client sees no changes made elsewhere.
  bool seesAllChanges() const { return fd_.valid() && local_; }
  // Reads the events that have arrived (never waits). Starts the watch again when it was not active.
  void update();
  // What the events since the watch began say of a file's writer.
  Writer writerOf(std::string_view name) const;

 private:
  void start();
  void event(uint32_t mask, std::string_view name);

  std::string folder_;
  file::Fd fd_;
  bool local_ = false;
  std::map<std::string, Writer, std::less<>> files_;
};

}  // namespace platform::dropfolder
