#include "platform/trust/trust.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/file/file.h"

namespace platform::trust {
namespace {

// As the kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

struct Folder {
  file::Fd fd;
  std::string path;  // "" for the root
};

// The names of the path in front of those still to walk; "." names nothing.
void pushNames(std::deque<std::string>& names, std::string_view path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at && path.substr(at, slash - at) != ".") parts.emplace_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  names.insert(names.begin(), parts.begin(), parts.end());
}

std::string absolutePath(std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
  return std::string(cwd) + "/" + std::string(path);
}

// The path as one word of a shell command line, to be copied as it stands.
std::string shellWord(std::string_view path) {
  if (path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+,:@%") ==
      std::string_view::npos) {
    return std::string(path);
  }
  std::string word = "'";
  for (const char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// The account's name where the host knows one, else the number.
std::string userName(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1U << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  return found != nullptr ? std::string(found->pw_name) : std::to_string(uid);
}

std::string folderName(const std::string& path) { return "the folder " + (path.empty() ? "/" : path); }

// Where a walk down a path ended.
struct Walk {
  Checked checked;               // refusal: a folder or link on the way fails the rule; missing: a name is not there
  std::string blocked;           // a name on the way that is neither a folder nor a link (checked.missing is set)
  file::Fd last;                 // else the object at the last name, not yet held to the rule; not valid when the
                                 // path ends at a folder already held ("/", "..")
  struct stat st {};             // its status
  std::string path;              // its path: absolute, no link, no "." or ".."; "" for the root; when missing,
                                 // the path of the name that is not there
  std::deque<std::string> rest;  // when missing, the names after that one
};

// Walks the path from "/" one name at a time with O_PATH|O_NOFOLLOW descriptors, following links
// itself. Every folder on the way and every link met, also one at the last name, is held to the
// rule; what stands at the last name is the caller's to judge.
Walk walk(std::string_view path) {
  Walk w;
  const std::string full = absolutePath(path);
  if (path.empty() || full.empty()) {
    w.checked.missing = true;
    return w;
  }
  std::vector<Folder> folders;
  folders.push_back({file::Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), ""});
  if (!folders.back().fd.valid() || ::fstat(folders.back().fd.get(), &w.st) != 0) {
    w.checked.refusal = std::string("the folder / cannot be opened: ") + std::strerror(errno);
    return w;
  }
  if (w.checked.refusal = refusalOf(w.st, "the folder /"); !w.checked.refusal.empty()) return w;

  std::deque<std::string> names;
  pushNames(names, full);
  int links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    if (name == "..") {
      if (folders.size() > 1) folders.pop_back();
      continue;
    }
    const std::string here = folders.back().path + "/" + name;
    file::Fd fd(::openat(folders.back().fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() || ::fstat(fd.get(), &w.st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) {
        w.checked.missing = true;
        w.path = here;
        w.rest = std::move(names);
      } else {
        w.checked.refusal = here + " cannot be opened: " + std::strerror(errno);
      }
      return w;
    }
    if (S_ISLNK(w.st.st_mode)) {
      if (w.checked.refusal = refusalOf(w.st, "the link " + here); !w.checked.refusal.empty()) return w;
      char target[PATH_MAX];
      const ssize_t size = ::readlinkat(fd.get(), "", target, sizeof target);
      if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target || ++links > kMaxLinks) {
        w.checked.refusal = "the link " + here + " cannot be followed";
        return w;
      }
      const std::string_view to(target, static_cast<std::size_t>(size));
      if (to.starts_with('/')) folders.resize(1);
      pushNames(names, to);
      continue;
    }
    if (names.empty()) {
      w.last = std::move(fd);
      w.path = here;
      return w;
    }
    if (!S_ISDIR(w.st.st_mode)) {
      w.checked.missing = true;
      w.blocked = here;
      return w;
    }
    if (w.checked.refusal = refusalOf(w.st, folderName(here)); !w.checked.refusal.empty()) return w;
    folders.push_back({std::move(fd), here});
  }
  w.path = folders.back().path;
  return w;
}

}  // namespace

std::string refusalOf(const struct stat& st, std::string_view what) {
  // The object's path, for the command that mends it: `what` is "the file <path>" or the like.
  const std::size_t slash = what.find('/');
  const std::string on = slash == std::string_view::npos ? std::string() : " " + shellWord(what.substr(slash));
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    std::string refusal =
        std::string(what) + " belongs to user " + userName(st.st_uid) + ", not to root or to this program's user; ";
    // Another's file may hold that user's bytes: chown would make them root's. A folder only needs
    // its owner changed; or what is run lies elsewhere.
    if (S_ISDIR(st.st_mode)) {
      refusal += "make it root's (chown root" + on + ") or use a folder outside it";
    } else {
      refusal += "replace it with one of root's";
    }
    return refusal;
  }
  // A link's own mode means nothing; in a sticky folder only an entry's owner may rename or remove it.
  if (S_ISLNK(st.st_mode) || (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0)) return {};
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    std::string refusal =
        "others than its owner may write " + std::string(what) + " (mode " + mode + "); chmod g-w,o-w" + on;
    if (S_ISDIR(st.st_mode)) refusal += " or chmod +t" + on;
    return refusal;
  }
  return {};
}

Checked checkProgram(std::string_view path) {
  Walk w = walk(path);
  if (!w.checked.refusal.empty() || w.checked.missing) return std::move(w.checked);
  if (!w.last.valid()) {
    w.checked.refusal = folderName(w.path) + " is not a program";
    return std::move(w.checked);
  }
  const std::string what = (S_ISDIR(w.st.st_mode) ? "the folder " : "the file ") + w.path;
  if (w.checked.refusal = refusalOf(w.st, what); !w.checked.refusal.empty()) return std::move(w.checked);
  if (S_ISDIR(w.st.st_mode)) {
    w.checked.refusal = what + " is not a program";
  } else if (!S_ISREG(w.st.st_mode)) {
    w.checked.refusal = what + " is not a regular file";
  } else {
    w.checked.path = w.path;
  }
  return std::move(w.checked);
}

Checked checkFolder(std::string_view path) {
  Walk w = walk(path);
  if (!w.blocked.empty()) {
    w.checked.refusal = w.blocked + " is not a folder";
    w.checked.missing = false;
  } else if (w.checked.refusal.empty()) {
    // What is missing is made name by name below the folder reached, so ".." there has no folder yet
    // to lead out of: such a path is no plain one to answer.
    for (const std::string& name : w.rest) {
      if (name == "..") {
        w.checked.refusal =
            w.path + " is not there, and the path goes back from it with \"..\"; give it without \"..\"";
        return std::move(w.checked);
      }
      w.path += "/" + name;
    }
    w.checked.path = w.path.empty() ? "/" : w.path;
  }
  return std::move(w.checked);
}

}  // namespace platform::trust
