// The administrator's start-up command, [SYSTEM] CODE of the INI beside the program. It runs through
// /bin/sh with this program's rights, root's when root starts the program by hand, so it is taken only
// from a file that no one but its owner may write and whose owner is root or the user this program
// runs as. The owner and mode are those of the file actually read (its open descriptor): a link, or a
// file renamed in between, cannot put another file's command in.
#pragma once

#include <string>

namespace service {

struct StartCommand {
  std::string command;  // the value as GETINI reads it; empty: none
  std::string refusal;  // why it may not run, as the end of a sentence; empty: it may run
};

StartCommand readStartCommand(const std::string& iniFile);

}  // namespace service
