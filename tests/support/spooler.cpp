#include "tests/support/spooler.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace tests::support {

TestSpooler::TestSpooler() {
  const std::string root = folder_.path();
  for (const char* sub : {"etc", "spool/tmp", "cache", "state", "log", "out"}) {
    std::filesystem::create_directories(root + "/" + sub);
  }
  socket_ = root + "/cups.sock";
  writeFile(root + "/etc/cups-files.conf",
            "ServerRoot " + root + "/etc\nRequestRoot " + root + "/spool\nTempDir " + root + "/spool/tmp\nCacheDir " +
                root + "/cache\nStateDir " + root + "/state\nAccessLog " + root + "/log/access_log\nErrorLog " +
                root + "/log/error_log\nPageLog " + root +
                "/log/page_log\nFileDevice Yes\nSystemGroup root\nUser lp\nGroup lp\n");
  writeFile(root + "/etc/cupsd.conf", "LogLevel warn\nListen " + socket_ +
                                          "\nBrowsing No\nBrowseLocalProtocols none\n"
                                          "WebInterface No\nDefaultAuthType Basic\n<Location />\n  Order allow,deny\n"
                                          "  Allow @LOCAL\n</Location>\n");
  std::filesystem::permissions(root, std::filesystem::perms::all, std::filesystem::perm_options::add);
  std::filesystem::permissions(root + "/out", std::filesystem::perms::all, std::filesystem::perm_options::add);
  daemon_ = platform::process::Child::start(
      {"/usr/sbin/cupsd", "-f", "-c", root + "/etc/cupsd.conf", "-s", root + "/etc/cups-files.conf"}, {root, true});
  ready_ = daemon_.started() && waitUntil([&] { return platform::process::run({"/usr/bin/lpstat", "-h", socket_, "-r"}) == 0; },
                                          std::chrono::seconds(30));
}

TestSpooler::~TestSpooler() {
  if (daemon_.started()) {
    ::kill(daemon_.pid(), SIGTERM);
    daemon_.waitFor(std::chrono::seconds(30));
  }
}

bool TestSpooler::addQueue(const std::string& name, const std::string& description) {
  std::vector<std::string> argv = {"/usr/sbin/lpadmin", "-h", socket_, "-p", name, "-E", "-v",
                                   "file://" + folder_.path() + "/out/" + name + ".out", "-m",
                                   "drv:///sample.drv/generic.ppd"};
  if (!description.empty()) {
    argv.push_back("-D");
    argv.push_back(description);
  }
  // The spooler refuses a connection now and then while it settles a change: try again.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (platform::process::run(argv) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace tests::support
