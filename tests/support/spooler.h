// A private CUPS spooler: cupsd on a unix socket and a loopback port in a test folder, with file:
// queues that write their jobs into that folder: PostScript queues, and PDF queues whose driver passes
// the PDF through with its text (paper sizes, paper sources, media types, duplex, colour and quality
// as a real printer's driver declares them).
#pragma once

#include <chrono>
#include <string>
#include <vector>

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
  // The loopback port it also listens on.
  int port() const { return port_; }
  // Where the jobs of a queue land.
  std::string output(const std::string& name) const { return folder_.path() + "/out/" + name + ".out"; }
  // The ipp: address of a path on this spooler (/printers/<name>, /jobs/<id>), through its port.
  std::string uri(const std::string& path) const { return "ipp://127.0.0.1:" + std::to_string(port_) + path; }

  // Adds a PostScript queue whose jobs land in output(name); true when added.
  bool addQueue(const std::string& name, const std::string& description = {});
  // Adds a PDF queue (the pass-through driver) whose jobs land in output(name) as PDF files.
  bool addPdfQueue(const std::string& name, const std::string& description = {});

  // lpadmin, lpstat, cupsenable ... with their arguments against this spooler; the exit code.
  int admin(const std::string& program, std::vector<std::string> args) const;
  // Stops the spooler and starts it again with its queues (its clients' connections close); true when
  // it answers again.
  bool restart();
  // Waits until the spooler has no unfinished job left; false after the time.
  bool waitIdle(std::chrono::seconds limit = std::chrono::seconds(60)) const;

 private:
  void start();
  void stop();
  bool add(const std::string& name, const std::string& description, const std::vector<std::string>& driver);

  TestFolder folder_;
  std::string socket_;
  int port_ = 0;
  platform::process::Child daemon_;
  bool ready_ = false;
};

}  // namespace tests::support
