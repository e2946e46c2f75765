// A test peer: a server started as a child process (argument vector) in its own folder, which writes
// the port it listens on into <folder>/port once it accepts connections. Its output goes to
// <folder>/peer.log. The destructor ends it by its process id.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tests::support {

class PeerProcess {
 public:
  PeerProcess(std::vector<std::string> argv, std::filesystem::path folder);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // 0 when the server did not come up; the tests fail then, they never skip.
  int port() const { return port_; }
  std::string log() const;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A peer that a script of tests/peers/ starts and stops ("<script> start <folder>", "<script> stop
// <folder>"); the script leaves the port in <folder>/port. Stopped when this ends.
class ScriptPeer {
 public:
  ScriptPeer(std::string script, std::filesystem::path folder);
  ~ScriptPeer();
  ScriptPeer(const ScriptPeer&) = delete;
  ScriptPeer& operator=(const ScriptPeer&) = delete;

  // 0 when the peer did not come up; errors() then says why.
  int port() const { return port_; }
  const std::string& errors() const { return errors_; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::string script_;
  std::filesystem::path dir_;
  int port_ = 0;
  std::string errors_;
};

// Python servers of tests/peers/ under Debian's /usr/bin/python3 (which has the peers' modules).
PeerProcess startPythonPeer(const std::string& script, const std::filesystem::path& folder,
                            std::vector<std::string> arguments = {});

}  // namespace tests::support
