/*
 * Handles korvan's install-time arguments. --check-folder runs each folder through the trust check
 * and prints the paths that pass. --take-folder accepts a mode word and a plain path, then takes
 * the folder over and prints one word. Malformed arguments of either form fall through to one
 * usage text and kUsageError. Every refusal is written in the single line format that refusal()
 * builds.
 */
#include "service/command_line.h"

#include <optional>

#include "platform/trust/take.h"
#include "platform/trust/trust.h"

namespace service {
namespace {

// Every refusal line has this shape: "korvan: <folder as given> cannot be used: <reason>."
// followed by a newline.
void refusal(std::FILE* errors, const std::string& folder, const std::string& why) {
  std::fprintf(errors, "korvan: %s cannot be used: %s.\n", folder.c_str(), why.c_str());
}

// Starts at 1 because arguments[0] is the option itself. Every folder is checked even after a
// refusal, so each one gets a path line or an error line, and a single refusal anywhere makes the
// status kCheckRefused.
int checkFolders(const std::vector<std::string>& arguments, std::FILE* output, std::FILE* errors) {
  int status = kCheckPassed;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const platform::trust::Checked checked = platform::trust::checkFolder(arguments[i]);
    // An empty refusal means the folder passed. The printed path is the one the check reached, not
    // the argument as given.
    if (checked.refusal.empty()) {
      std::fprintf(output, "%s\n", checked.path.c_str());
      continue;
    }
    refusal(errors, arguments[i], checked.refusal);
    status = kCheckRefused;
  }
  return status;
}

int takeFolder(const std::string& folder, const platform::trust::FolderMode& mode, std::FILE* output,
               std::FILE* errors) {
  using platform::trust::Took;
  const platform::trust::Taking taking = platform::trust::takeFolder(folder, mode);
  switch (taking.took) {
    case Took::kMade: std::fputs("made\n", output); return kCheckPassed;
    case Took::kTaken: std::fputs("taken\n", output); return kCheckPassed;
    case Took::kKept: std::fputs("kept\n", output); return kCheckPassed;
    case Took::kRefused: refusal(errors, folder, taking.reason); return kCheckRefused;
    case Took::kNotAFolder: refusal(errors, folder, taking.reason); return kTakeNotAFolder;
    // kRaced leaves the switch, so the race is reported after it with kTakeRaced.
    case Took::kRaced: break;
  }
  refusal(errors, folder, taking.reason);
  return kTakeRaced;
}

}  // namespace

int commandLine(const std::vector<std::string>& arguments, std::FILE* output, std::FILE* errors) {
  if (arguments.size() > 1 && arguments[0] == "--check-folder") {
    bool usable = true;
    // An empty folder argument anywhere makes the whole call a usage error before any folder is
    // checked; for example, {"--check-folder", "a", ""} prints the usage text.
    for (std::size_t i = 1; usable && i < arguments.size(); ++i) usable = !arguments[i].empty();
    if (usable) return checkFolders(arguments, output, errors);
  }
  if (arguments.size() == 3 && arguments[0] == "--take-folder") {
    const std::optional<platform::trust::FolderMode> mode = platform::trust::folderModeOf(arguments[1]);
    // The mode word and the path must both be accepted before anything on disk is touched;
    // otherwise the call ends in usage.
    if (mode && platform::trust::plainFolderPath(arguments[2])) return takeFolder(arguments[2], *mode, output, errors);
  }
  std::fputs(
      "usage: korvan (the service, as its unit starts it)\n"
      "       korvan --check-folder FOLDER... (whether only root and this user can change where each is;\n"
      "              the path of each that passes)\n"
      "       korvan --take-folder MODE FOLDER (make or take over a checked folder: MODE octal, go-w or data)\n",
      errors);
  return kUsageError;
}

}  // namespace service
