// A pyftpdlib server (tests/peers/ftp_server.py) on a free loopback port, in a folder of its own: it
// serves <folder>/root to one user, with the folder "readonly" below it that may not be written.
// Ended when this ends.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/peer.h"
#include "tests/support/test_folder.h"

namespace tests::support {

class FtpPeer {
 public:
  // extraNames: names listed in the folder "hostile" without being there, as a hostile server lists
  // them. permissions: "FOLDER=LETTERS", pyftpdlib's permission letters for a folder below the root
  // ("to_x=elrd" refuses uploads there).
  FtpPeer(const std::string& user, const std::string& password, const std::vector<std::string>& extraNames = {},
          const std::vector<std::string>& permissions = {});
  FtpPeer(const FtpPeer&) = delete;
  FtpPeer& operator=(const FtpPeer&) = delete;

  // 0 when the server did not come up; log() then says why.
  int port() const { return process_.port(); }
  // "127.0.0.1:<port>", as the settings name a server.
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }
  std::filesystem::path root() const { return folder_ / "server" / "root"; }
  std::string log() const { return process_.log(); }

  // Empties the root for the next test and makes these folders in it.
  void clear(std::initializer_list<const char*> folders = {}) const;

 private:
  TestFolder folder_;
  PeerProcess process_;
};

}  // namespace tests::support
