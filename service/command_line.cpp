#include "service/command_line.h"

#include "platform/trust/trust.h"

namespace service {

int commandLine(const std::vector<std::string>& arguments, std::FILE* errors) {
  bool usable = arguments.size() > 1 && arguments[0] == "--check-folder";
  for (std::size_t i = 1; usable && i < arguments.size(); ++i) usable = !arguments[i].empty();
  if (!usable) {
    std::fputs(
        "usage: korvan (the service, as its unit starts it)\n"
        "       korvan --check-folder FOLDER... (whether only root and this user can change where each is)\n",
        errors);
    return kUsageError;
  }
  int status = kCheckPassed;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const platform::trust::Checked checked = platform::trust::checkFolder(arguments[i]);
    if (checked.refusal.empty()) continue;
    std::fprintf(errors, "korvan: %s cannot be used: %s.\n", arguments[i].c_str(), checked.refusal.c_str());
    status = kCheckRefused;
  }
  return status;
}

}  // namespace service
