// Ghostscript, the one runner of every conversion of ours that it does (PDF or PostScript to SFF fax
// files and to TIFF G4). The program is <data folder>/pdf/gs when present, else gs on the path; it is
// started with an argument vector (never a shell), hidden, always with -dSAFER. An older file of the
// output's name is removed first; the output is written under a temporary name beside the target and
// takes the target's name only when Ghostscript ended with exit code 0 and left a non-empty file, so a
// failed, cut or hung run leaves nothing under that name. A run that does not end within the time-out
// is killed. A Ghostscript that others than root and this user may change (platform::trust) is not
// run: the conversion fails, and the caller reports it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file/file.h"

namespace platform::ghostscript {

// Long enough for a large document on a busy machine; a fax document takes well under a second.
inline constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::minutes(5);

// The program: <dataFolder>/pdf/gs (any letter case) when that file exists, else gs found on PATH;
// nothing when neither exists.
std::optional<std::string> findProgram(std::string_view dataFolder);

struct Conversion {
  std::string device;      // "cfax" (SFF), "tiffg4" ...
  std::string input;       // PDF or PostScript file
  std::string output;      // the file to make
  std::string dataFolder;  // where pdf/gs is looked for; its pdf folder is the working folder
  std::chrono::milliseconds timeout = kDefaultTimeout;
  // kScratch for an output that is used at once and made anew when lost (a fax page to be sent).
  file::Durability durability = file::Durability::kSynced;
};

enum class Outcome {
  kConverted,   // exit code 0 and a new, non-empty output file under its name
  kNoProgram,   // no Ghostscript found
  kNotStarted,  // found but could not be started
  kRefused,     // found, but others may change it: not run
  kFailed,      // ended with another exit code
  kNoOutput,    // exit code 0 but no output (or an empty one)
  kTimedOut,    // killed after the time-out
  kNotStored,   // the output could not be put under its name
};

struct Result {
  Outcome outcome = Outcome::kNoProgram;
  int exitCode = -1;    // Ghostscript's, when it ended by itself
  std::string program;  // kRefused: the program not run, and why (the end of a sentence)
  std::string refusal;
  bool ok() const { return outcome == Outcome::kConverted; }
};

// Runs "<program> -q -sDEVICE=<device> -dNOPAUSE -dSAFER -sPAPERSIZE=a4 -dBATCH -sOutputFile=<output>
// <input>" in the working folder <dataFolder>/pdf (the current folder when that is missing).
Result convert(const Conversion& conversion);

}  // namespace platform::ghostscript
