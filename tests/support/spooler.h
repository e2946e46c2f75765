// A private CUPS spooler: cupsd on a unix socket in a test folder, with file: queues that write their
// jobs into that folder.
#pragma once

#include <string>

#include "platform/process/process.h"
#include "tests/support/test_folder.h"

namespace tests::support {

class TestSpooler {
 public:
  TestSpooler();
  ~TestSpooler();
  TestSpooler(const TestSpooler&) = delete;
  TestSpooler& operator=(const TestSpooler&) = delete;

  bool ready() const { return ready_; }
  // The value for CUPS_SERVER.
  const std::string& server() const { return socket_; }
  // Adds a PostScript queue whose jobs land in <folder>/out/<name>.out; true when added.
  bool addQueue(const std::string& name, const std::string& description = {});

 private:
  TestFolder folder_;
  std::string socket_;
  platform::process::Child daemon_;
  bool ready_ = false;
};

}  // namespace tests::support
