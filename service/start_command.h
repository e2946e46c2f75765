// The administrator's start-up command, [SYSTEM] CODE of the INI beside the program. It runs through
// /bin/sh with this program's rights, root's when root starts the program by hand, so it is taken only
// from a file that no one but its owner may write and whose owner is root or the user this program
// runs as. The owner and mode are those of the file actually read (its open descriptor): a link, or a
// file renamed in between, cannot put another file's command in.
#pragma once

#include <string>
#include <string_view>

namespace service {

struct StartCommand {
  std::string command;  // the value as GETINI reads it; empty: none
  std::string refusal;  // why it may not run, as the end of a sentence; empty: it may run
};

// Where a start-up command belongs, for the refusal of one found in settings that the data folder's
// group may write: the group's members could put in a command of theirs.
inline constexpr std::string_view kStartCommandPlace =
    "a start-up command belongs in the korvan.ini of a program folder that only root may write";

// Why a start-up command in the data folder's settings is not run.
inline constexpr std::string_view kDataSettings = "it is the data folder's settings, which its group may write";

// dataSettings: the file is also the data folder's settings (the program folder is the data folder),
// which the tool and the group write: its command is refused whatever the file's mode this moment,
// with where a start-up command belongs.
StartCommand readStartCommand(const std::string& iniFile, bool dataSettings);

}  // namespace service
