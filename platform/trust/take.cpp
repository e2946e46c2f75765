/*
 * Walks an absolute plain path from "/" one name at a time, opening each name relative to the
 * descriptor of the folder above without following a link, making a missing folder there, and
 * holding each folder on the way to refusalOf before going into it. The last name is opened for
 * reading and taken over through that descriptor: fchown to the effective user when another owns
 * it, then fchmod to the mode wantedMode derives. Before and after those changes, stillAt checks
 * that the name in the held folder above still names the same device and inode, so a swap yields
 * kRaced instead of an act on another object. folderModeOf and plainFolderPath screen the caller's
 * input.
 */
#include "platform/trust/take.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file/file.h"
#include "platform/trust/trust.h"

namespace platform::trust {
namespace {

// A folder on the way is only looked through (O_PATH needs no read right); one this run made, and
// the last, are opened for reading, which fchown and fchmod need. Never through a link, never
// blocking on a FIFO.
constexpr int kThrough = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kHeld = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Folders made on the way: the check passes them whatever the umask.
constexpr mode_t kMadeMode = 0755;

// Starts after the leading slash, so the path must begin with '/'. "/srv/k" gives "srv","k";
// "/a//b" gives "a","","b"; "/a/" gives "a","" because the loop runs once more with at equal to
// the size.
std::vector<std::string> namesOf(std::string_view path) {
  std::vector<std::string> names;
  std::size_t at = 1;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    names.emplace_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return names;
}

// go-w: held 0775 gives 0775 & 07755 = 0755. data: held 02775 gives (02775 | 03770) & 07775 =
// 03775; a made folder starts from 0755 and also ends at 03775.
mode_t wantedMode(const FolderMode& mode, mode_t held) {
  switch (mode.kind) {
    case FolderMode::Kind::kNoOthersWrite: return held & 07755;
    case FolderMode::Kind::kData: return (held | 03770) & 07775;
    case FolderMode::Kind::kOctal: break;
  }
  return mode.octal;
}

bool sameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the name in the folder still holds the object held.
bool stillAt(int folder, const std::string& name, const struct stat& held) {
  struct stat now {};
  // False also when the name is gone or cannot be read, which the callers report as raced.
  return ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameObject(now, held);
}

Taking refused(std::string reason) { return {Took::kRefused, std::move(reason)}; }
Taking raced(const std::string& here, const std::string& what) {
  return {Took::kRaced, here + " changed while it was taken over: " + what + "; run again"};
}
// Reads errno when called, so no other call may run between the failing one and this.
std::string failed(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::optional<FolderMode> folderModeOf(std::string_view text) {
  if (text == "go-w") return FolderMode{FolderMode::Kind::kNoOthersWrite, 0};
  if (text == "data") return FolderMode{FolderMode::Kind::kData, 0};
  if (text.size() < 3 || text.size() > 4 || text.find_first_not_of("01234567") != std::string_view::npos) {
    return std::nullopt;
  }
  mode_t octal = 0;
  // "755" gives 7*64 + 5*8 + 5 = 0755; a fourth leading digit such as "2775" adds the special
  // bits.
  for (const char c : text) octal = octal * 8 + static_cast<mode_t>(c - '0');
  return FolderMode{FolderMode::Kind::kOctal, octal};
}

bool plainFolderPath(std::string_view path) {
  // Rejects "" and "/"; the empty-name test below catches "//" and a trailing slash.
  if (path.size() < 2 || !path.starts_with('/')) return false;
  for (const std::string& name : namesOf(path)) {
    if (name.empty() || name == "." || name == "..") return false;
  }
  return true;
}

Taking takeFolder(std::string_view path, FolderMode mode) {
  if (!plainFolderPath(path)) return refused(std::string(path) + " is not an absolute plain path");
  file::Fd above(::open("/", kThrough));
  struct stat st {};
  if (!above.valid() || ::fstat(above.get(), &st) != 0) return refused(failed("the folder / cannot be opened"));
  if (std::string refusal = refusalOf(st, "the folder /"); !refusal.empty()) return refused(std::move(refusal));

  const std::vector<std::string> names = namesOf(path);
  std::string here;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    const std::string& name = names[i];
    here += "/" + name;
    bool made = false;
    // Only the last name is opened for reading, which fchown and fchmod need; a folder on the way
    // is only looked through.
    file::Fd fd(::openat(above.get(), name.c_str(), last ? kHeld : kThrough));
    // On EEXIST the name appeared between the open and mkdirat, so it is opened once more instead
    // of refused.
    if (!fd.valid() && errno == ENOENT) {
      // Only into a folder that passed: every one above does by now.
      if (::mkdirat(above.get(), name.c_str(), kMadeMode) == 0) {
        made = true;
      } else if (errno != EEXIST) {
        return refused(failed("the folder " + here + " cannot be made"));
      }
      // A folder this run made gets a readable descriptor so its mode can be set at once.
      fd = file::Fd(::openat(above.get(), name.c_str(), last || made ? kHeld : kThrough));
    }
    if (!fd.valid()) {
      // Saved because fstatat below overwrites errno.
      const int error = errno;
      struct stat at {};
      if (::fstatat(above.get(), name.c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0) {
        return error == ENOENT ? raced(here, "it is gone") : refused(failed(here + " cannot be opened"));
      }
      // An O_NOFOLLOW open of a link fails; a link on the way is raced, while at the last name it
      // falls through to kNotAFolder, named by file::kindOf.
      if (S_ISLNK(at.st_mode) && !last) return raced(here, "a link stands there now");
      if (!S_ISDIR(at.st_mode)) {
        if (last) return {Took::kNotAFolder, here + " is " + file::kindOf(at.st_mode) + ", not a folder"};
        return refused(here + " is not a folder");
      }
      // A folder now where the open met something else: the name changed in between.
      if (error == ENOTDIR || error == ELOOP) return raced(here, "something else stood there a moment ago");
      // Restored so failed reports the open's error, not the fstatat's.
      errno = error;
      return refused(failed("the folder " + here + " cannot be opened"));
    }
    if (::fstat(fd.get(), &st) != 0) return refused(failed("the folder " + here + " cannot be read"));
    if (made && !last) {
      // mkdirat's mode is cut by the umask; status is read again so the rule below judges the mode
      // as set.
      if (::fchmod(fd.get(), kMadeMode) != 0 || ::fstat(fd.get(), &st) != 0) {
        return refused(failed("the folder " + here + " cannot be given mode 0755"));
      }
    }
    if (!last) {
      if (std::string refusal = refusalOf(st, "the folder " + here); !refusal.empty())
        return refused(std::move(refusal));
      // The folder just checked becomes the one the next name is opened in; the previous
      // descriptor goes with the move.
      above = std::move(fd);
      continue;
    }

    // The last: taken over through the descriptor held, while the name holds it.
    if (!stillAt(above.get(), name, st)) return raced(here, "another folder or file stands there now");
    Took took = made ? Took::kMade : Took::kKept;
    if (st.st_uid != ::geteuid()) {
      // Group -1 leaves the group as it is.
      if (::fchown(fd.get(), ::geteuid(), static_cast<gid_t>(-1)) != 0) {
        return refused(failed("the folder " + here + " cannot be made this user's"));
      }
      took = made ? Took::kMade : Took::kTaken;
    }
    // Read again so the mode is compared with the folder's status after the owner change.
    if (::fstat(fd.get(), &st) != 0) return refused(failed("the folder " + here + " cannot be read"));
    const mode_t want = wantedMode(mode, made ? kMadeMode : st.st_mode & 07777);
    // A made folder is always given its mode; another gets fchmod only when its mode differs, so a
    // kept folder already right is not touched.
    if ((made || (st.st_mode & 07777) != want) && ::fchmod(fd.get(), want) != 0) {
      return refused(failed("the folder " + here + " cannot be given its mode"));
    }
    // Checked again after the changes: the name must still hold the folder that was changed.
    if (!stillAt(above.get(), name, st)) return raced(here, "another folder or file stands there now");
    return {took, {}};
  }
  return refused(std::string(path) + " names no folder");
}

}  // namespace platform::trust
