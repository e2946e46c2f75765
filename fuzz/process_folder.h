// A harness's own temporary folder: made on first use, named after the harness and the process, and
// removed at exit.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

// One folder a process (the first name given names it). Never destroyed: the clean-up at exit runs
// after the destructors of later statics, and needs it.
inline const std::string& processFolder(const char* name) {
  static const std::string& dir = *new std::string([name] {
    std::string d = (std::filesystem::temp_directory_path() /
                     ("korvan-" + std::string(name) + "-fuzz-" + std::to_string(::getpid())))
                        .string();
    std::filesystem::create_directories(d);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(processFolder(""), ec);
    });
    return d;
  }());
  return dir;
}

}  // namespace fuzz
