// The tool's working folder for harnesses whose parsers write trace lines: a temporary folder of the
// process as the tool's path, emptied after each input and removed at exit.
#pragma once

#include <filesystem>
#include <string>

#include "fuzz/process_folder.h"
#include "tool/run_settings.h"

namespace fuzz {

class ToolFolder {
 public:
  ToolFolder() { tool::mutableRunSettings().CPATH = folder(); }
  // Drops what the last input wrote, so that the trace does not grow over a long run.
  ~ToolFolder() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder(), ec)) {
      std::filesystem::remove_all(entry.path(), ec);
    }
  }
  ToolFolder(const ToolFolder&) = delete;
  ToolFolder& operator=(const ToolFolder&) = delete;

 private:
  static const std::string& folder() { return processFolder("tool"); }
};

}  // namespace fuzz
