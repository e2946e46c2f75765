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

std::string folderName(const std::string& path) { return "the folder " + (path.empty() ? "/" : path); }

// Where a walk down a path ended.
struct Walk {
  Checked checked;               // refusal: every folder or link on the way that fails the rule; missing: a
                                 // name is not there
  std::string blocked;           // a name on the way that is neither a folder nor a link (checked.missing is set)
  file::Fd last;                 // else the object at the last name, not yet held to the rule; not valid when the
                                 // path ends at a folder already held ("/", "..")
  struct stat st {};             // its status
  std::string path;              // its path: absolute, no link, no "." or ".."; "" for the root; when missing,
                                 // the path of the name that is not there
  std::deque<std::string> rest;  // when missing, the names after that one
  bool reached = false;          // the walk came to the end of the path (last and path tell what is there)

  // One more fault of the path: the administrator learns all of them at once, not one per run.
  void refuse(const std::string& why) {
    if (why.empty()) return;
    checked.refusal += (checked.refusal.empty() ? "" : "; also ") + why;
  }
};

// A refused path is not reported missing too: its refusal is what the caller tells.
Checked finished(Walk& w) {
  if (!w.checked.refusal.empty()) w.checked.missing = false;
  return std::move(w.checked);
}

// Walks the path from "/" one name at a time with O_PATH|O_NOFOLLOW descriptors, following links
// itself. Every folder on the way and every link met, also one at the last name, is held to the
// rule; the walk goes on past one that fails, so that the refusal names every fault it can reach.
// What stands at the last name is the caller's to judge.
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
    w.refuse(std::string("the folder / cannot be opened: ") + std::strerror(errno));
    return w;
  }
  w.refuse(refusalOf(w.st, "the folder /"));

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
        w.refuse(here + " cannot be opened: " + std::strerror(errno));
      }
      return w;
    }
    if (S_ISLNK(w.st.st_mode)) {
      w.refuse(refusalOf(w.st, "the link " + here));
      char target[PATH_MAX];
      const ssize_t size = ::readlinkat(fd.get(), "", target, sizeof target);
      if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target || ++links > kMaxLinks) {
        w.refuse("the link " + here + " cannot be followed");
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
      w.reached = true;
      return w;
    }
    if (!S_ISDIR(w.st.st_mode)) {
      w.checked.missing = true;
      w.blocked = here;
      return w;
    }
    w.refuse(refusalOf(w.st, folderName(here)));
    folders.push_back({std::move(fd), here});
  }
  w.path = folders.back().path;
  w.reached = true;
  return w;
}

}  // namespace

std::string accountName(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1U << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  return found != nullptr ? std::string(found->pw_name) : std::to_string(uid);
}

std::string refusalOf(const struct stat& st, std::string_view what, std::string_view fileRemedy) {
  // The object's path, for the command that mends it: `what` is "the file <path>" or the like.
  const std::size_t slash = what.find('/');
  const std::string on = slash == std::string_view::npos ? std::string() : " " + shellWord(what.substr(slash));
  // A file that others have or had in hand is not mended in place: a descriptor opened while it was
  // writable stays writable after chmod, and chown would make another's bytes root's. A folder's
  // owner and mode hold at once.
  const std::string remedy = S_ISDIR(st.st_mode)   ? std::string()
                             : S_ISLNK(st.st_mode) ? std::string("replace it with one of root's")
                             : !fileRemedy.empty()
                                 ? std::string(fileRemedy)
                                 : std::string("replace it with a new file whose content you have checked");
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    return std::string(what) + " belongs to user " + accountName(st.st_uid) +
           ", not to root or to this program's user; " +
           (S_ISDIR(st.st_mode) ? "make it root's (chown root" + on + ") or use a folder outside it" : remedy);
  }
  // A link's own mode means nothing; in a sticky folder only an entry's owner may rename or remove it.
  if (S_ISLNK(st.st_mode) || (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0)) return {};
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "others than its owner may write " + std::string(what) + " (owner " + accountName(st.st_uid) + ", mode " +
           mode + "); " + (S_ISDIR(st.st_mode) ? "chmod g-w,o-w" + on + " or chmod +t" + on : remedy);
  }
  return {};
}

Checked checkProgram(std::string_view path, std::string_view fileRemedy) {
  Walk w = walk(path);
  if (!w.reached) return finished(w);
  if (!w.last.valid()) {
    w.refuse(folderName(w.path) + " is not a program");
    return finished(w);
  }
  const std::string what = (S_ISDIR(w.st.st_mode) ? "the folder " : "the file ") + w.path;
  w.refuse(refusalOf(w.st, what, fileRemedy));
  if (S_ISDIR(w.st.st_mode)) {
    w.refuse(what + " is not a program");
  } else if (!S_ISREG(w.st.st_mode)) {
    w.refuse(what + " is not a regular file");
  } else if (w.checked.refusal.empty()) {
    w.checked.path = w.path;
  }
  return finished(w);
}

Checked checkFolder(std::string_view path) {
  Walk w = walk(path);
  if (!w.blocked.empty()) {
    w.refuse(w.blocked + " is not a folder");
  } else if (w.checked.refusal.empty() && (w.reached || (w.checked.missing && !w.path.empty()))) {
    // What is missing is made name by name below the folder reached, so ".." there has no folder yet
    // to lead out of: such a path is no plain one to answer.
    for (const std::string& name : w.rest) {
      if (name == "..") {
        w.refuse(w.path + " is not there, and the path goes back from it with \"..\"; give it without \"..\"");
        return finished(w);
      }
      w.path += "/" + name;
    }
    w.checked.path = w.path.empty() ? "/" : w.path;
  }
  return finished(w);
}

}  // namespace platform::trust
