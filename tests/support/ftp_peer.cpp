/*
 * Starts the Python FTP server with its login and options in a folder of the peer's own, and
 * empties the served root between tests.
 */
#include "tests/support/ftp_peer.h"

namespace tests::support {
namespace {

std::vector<std::string> ftpArguments(const std::string& user, const std::string& password,
                                      const std::vector<std::string>& extraNames,
                                      const std::vector<std::string>& permissions) {
  std::vector<std::string> args = {"--user", user, "--password", password};
  // Each name becomes its own option pair, so three names give three --extra-name flags.
  for (const std::string& name : extraNames) args.insert(args.end(), {"--extra-name", name});
  for (const std::string& rule : permissions) args.insert(args.end(), {"--perm", rule});
  return args;
}

}  // namespace

FtpPeer::FtpPeer(const std::string& user, const std::string& password, const std::vector<std::string>& extraNames,
                 const std::vector<std::string>& permissions)
    : process_(startPythonPeer("ftp_server.py", folder_ / "server",
                               ftpArguments(user, password, extraNames, permissions))) {}

void FtpPeer::clear(std::initializer_list<const char*> folders) const {
  // remove_all on each entry empties the root but keeps the root itself.
  for (const auto& entry : std::filesystem::directory_iterator(root())) std::filesystem::remove_all(entry.path());
  for (const char* folder : folders) std::filesystem::create_directories(root() / folder);
}

}  // namespace tests::support
