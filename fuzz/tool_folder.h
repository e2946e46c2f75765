// The tool's working folder for harnesses whose parsers write trace lines: a temporary folder of the
// process as the tool's path, emptied after each input and removed at exit.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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
  // Never destroyed: the clean-up at exit runs after the destructors of later statics, and needs it.
  static const std::string& folder() {
    static const std::string& dir = *new std::string([] {
      std::string d =
          (std::filesystem::temp_directory_path() / ("korvan-tool-fuzz-" + std::to_string(::getpid()))).string();
      std::filesystem::create_directories(d);
      std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(folder(), ec);
      });
      return d;
    }());
    return dir;
  }
};

}  // namespace fuzz
