#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dropfolder/dropfolder.h"

namespace platform::dropfolder {
namespace {

constexpr uint32_t kEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                             IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// File systems whose folders make an inotify event for every change, whoever makes it: the local
// ones. Any other (NFS, SMB, FUSE ...) may be changed by another host unseen.
bool localFileSystem(const std::string& folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) {
    return false;
  }
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case REISERFS_SUPER_MAGIC:
    case 0x2fc12fc1UL:  // ZFS
    case 0x3153464aUL:  // JFS
      return true;
    default: return false;
  }
}

}  // namespace

WriterWatch::WriterWatch(std::string folder) : folder_(std::move(folder)) { start(); }

void WriterWatch::start() {
  file::Fd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd.valid() || ::inotify_add_watch(fd.get(), folder_.c_str(), kEvents) < 0) {
    return;
  }
  fd_ = std::move(fd);
  local_ = localFileSystem(folder_);
  files_.clear();
}

void WriterWatch::update() {
  if (!fd_.valid()) {
    start();
    return;
  }
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;  // EAGAIN: nothing more
    }
    for (ssize_t at = 0; at < n && fd_.valid();) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      event(e->mask, e->len > 0 ? std::string_view(e->name) : std::string_view());
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    if (!fd_.valid()) {
      return;
    }
  }
}

void WriterWatch::event(uint32_t mask, std::string_view name) {
  if ((mask & IN_Q_OVERFLOW) != 0) {
    files_.clear();  // events were lost: nothing is known any more
    return;
  }
  if ((mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
    fd_ = file::Fd();  // the folder went; watched again on the next update
    files_.clear();
    return;
  }
  if (name.empty()) {
    return;
  }
  const auto it = files_.find(name);
  if ((mask & (IN_MOVED_FROM | IN_DELETE | IN_MOVED_TO)) != 0) {
    // Gone, or moved in whole: nothing is known of its writer.
    if (it != files_.end()) {
      files_.erase(it);
    }
    return;
  }
  Writer& writer = it != files_.end() ? it->second : files_[std::string(name)];
  // The events of one read come in order: the last one tells.
  writer = (mask & IN_CLOSE_WRITE) != 0 ? Writer::kClosed : Writer::kOpen;
}

Writer WriterWatch::writerOf(std::string_view name) const {
  if (!fd_.valid()) {
    return Writer::kUnknown;
  }
  const auto it = files_.find(name);
  return it == files_.end() ? Writer::kUnknown : it->second;
}

}  // namespace platform::dropfolder
