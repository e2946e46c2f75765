// Whether a program or library that settings or folders name may be run or loaded: only when no one
// but root and the user this program runs as can change it, as OpenSSH's StrictModes checks. The file
// and every folder above it must belong to root or to this user, and no one else may write them. A
// folder that others may write counts only when it is sticky: there only an entry's owner may rename
// or remove it, and every entry below is held to the owner rule anyway. A hard link is just a file:
// its own owner and mode count, not those of its other names.
//
// The check walks the path one name at a time with O_PATH|O_NOFOLLOW descriptors and looks at the
// very object it opened (fstat), following links itself, so that every folder, link and file seen is
// one of the path it answers. That path holds only trusted folders and no link: no one else can swap
// any part of it between the check and the start, so running it by that path runs what was checked.
#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>

namespace platform::trust {

// Why an object with this owner and mode may not be run or read as trusted, and what mends it, as the
// end of a sentence; empty when it may. `what` names it ("the file /srv/korvan/sys/telmic", "the folder
// /srv/korvan"); the owner is named by account, by number where the host has no account of it. A
// folder is mended in place, as its owner and mode hold at once: "others than its owner may write the
// folder /x (owner root, mode 2775); chmod g-w,o-w /x or chmod +t /x". A file is not, as a descriptor
// opened while others could write it stays writable: "the file /x belongs to user alice, not to root
// or to this program's user; replace it with a new file whose content you have checked", or
// fileRemedy in place of that advice where the caller knows a better one (the install puts in the
// programs it provides). A sticky folder that others may write passes: its entries are checked on
// their own.
std::string refusalOf(const struct stat& st, std::string_view what, std::string_view fileRemedy = {});

// The account's name where the host knows one, else the number.
std::string accountName(uid_t uid);

struct Checked {
  std::string path;      // trusted: the file to run or load (absolute, no link, no "." or ".."); a
                         // folder that passed: see checkFolder
  std::string refusal;   // why not, as the end of a sentence: every fault found on the path, joined by
                         // "; also "; empty when trusted or missing
  bool missing = false;  // the file or a folder on the way does not exist
  bool trusted() const { return !missing && refusal.empty(); }
};

// Checks the program or library at the path (absolute, or relative to the current folder; no case
// resolution: the caller gives the path on disk). Not trusted: missing, not a regular file, or
// changeable by others; refusal then says why (except when missing). fileRemedy: as for refusalOf, for
// the file at the end.
Checked checkProgram(std::string_view path, std::string_view fileRemedy = {});

// Checks the place of a folder that the caller is about to make, take over or write into: every
// folder from "/" down to the one that holds the last name, and every link on the way (also one at
// the last name, which is followed), by the same rule, so that no one but root and this user can
// rename the folder away or swap a link in. The folder itself is not held to the rule: the caller
// makes it its own (an install takes its data folder over) or, to have it held too, asks for a name
// inside it. A tail that does not exist yet passes when what exists of the path does (missing is
// then set): the caller makes the rest in folders that passed. Refused: every folder or link on the
// way that fails the rule, a name on the way that is not a folder, or ".." after a name that is not
// there. path, when it passes: the folder as reached (absolute, no link, no "." or ".."), with the
// names not there yet after it; the caller acts on that path from then on, not on the one it gave.
Checked checkFolder(std::string_view path);

}  // namespace platform::trust
