// Takes a folder over for the install command (korvan --take-folder), acting only on what it held:
// the path is walked from "/" one name at a time, each opened from the folder above without following
// a link, each folder on the way held to the rule of trust.h, a missing one made there, and the last
// one taken over through its own descriptor. In a folder that others may write, a name can change
// between two calls; so nothing here is done on a name twice, and the name must still hold the very
// folder taken over at the end. Once the folder is the running user's in a folder where others may
// rename only their own (sticky), it stays the one at the name.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::trust {

// The mode the folder gets: as given (octal), its own with the write bits of group and others taken
// away (go-w), or the data folder's: the group's to write, sticky and set-group-id, not others' (data:
// u+rwx,g+rwxs,o-w,+t).
struct FolderMode {
  enum class Kind { kOctal, kNoOthersWrite, kData };
  Kind kind = Kind::kOctal;
  mode_t octal = 0;
};

// "2755" (3 or 4 octal digits), "go-w" or "data"; nullopt for anything else.
std::optional<FolderMode> folderModeOf(std::string_view text);

enum class Took {
  kMade,        // it was not there: made (0755, then the mode)
  kTaken,       // another's folder, made the running user's (and the mode)
  kKept,        // the running user's already (the mode set)
  kRefused,     // a folder on the way fails the rule, or a step failed: nothing more done
  kNotAFolder,  // the last name holds something else (a file, a FIFO, a link)
  kRaced,       // a name on the way or the last one changed while this ran: nothing more done
};

struct Taking {
  Took took = Took::kRefused;
  std::string reason;  // unless made, taken or kept: why, as the end of a sentence naming the name
};

// path: absolute and plain (no link expected on the way, no "." or ".." or empty name), not "/", as
// checkFolder answers it. Folders on the way that are missing are made at 0755 whatever the umask, each
// only after the folder it goes into passed the rule; the last is opened without following a link and
// without blocking, given to the running user (fchown) when it is another's, given the mode (fchmod),
// and then the name must still hold it. A link on the way means the path changed since it was checked:
// raced.
Taking takeFolder(std::string_view path, FolderMode mode);

// Whether a path is one takeFolder takes: absolute, plain, not "/".
bool plainFolderPath(std::string_view path);

}  // namespace platform::trust
