// Protocol trace of an internet client: one entry per socket operation, in a file of its own.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file/file.h"

namespace platform::inet {

class ProtocolTrace {
 public:
  ProtocolTrace() = default;
  ~ProtocolTrace();
  ProtocolTrace(const ProtocolTrace&) = delete;
  ProtocolTrace& operator=(const ProtocolTrace&) = delete;

  // Creates <folder>/<base>.log, or when that exists <base>1.log, <base>2.log ... (the first free
  // one). An empty folder is the working folder. False when no file could be made.
  bool create(const std::filesystem::path& folder, std::string_view base);
  bool isOpen() const { return fd_.valid(); }
  const std::filesystem::path& path() const { return path_; }
  void close();

  // "YYYYMMDD-hh:mm:ss  operation(arguments)", then ">> result <<" and an empty line.
  void entry(std::string_view operation, std::string_view arguments, std::string_view result);

 private:
  file::Fd fd_;
  std::filesystem::path path_;
};

// Text of a send for the trace with its secrets taken out: the value of an "Authorization:" line
// and the password of a "PASS" command become "***".
std::string maskSecrets(std::string_view data);

}  // namespace platform::inet
