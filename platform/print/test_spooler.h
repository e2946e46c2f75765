// A private CUPS spooler for tests: cupsd on a unix socket in a temporary folder, with file: queues
// that write their output into that folder. For tests only.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/path/test_folder.h"
#include "platform/process/process.h"

namespace platform::print {

class TestSpooler {
 public:
  TestSpooler() {
    const std::string root = folder_.path();
    for (const char* sub : {"etc", "spool/tmp", "cache", "state", "log", "out"}) {
      std::filesystem::create_directories(root + "/" + sub);
    }
    socket_ = root + "/cups.sock";
    std::ofstream(root + "/etc/cups-files.conf")
        << "ServerRoot " << root << "/etc\nRequestRoot " << root << "/spool\nTempDir " << root
        << "/spool/tmp\nCacheDir " << root << "/cache\nStateDir " << root << "/state\nAccessLog " << root
        << "/log/access_log\nErrorLog " << root << "/log/error_log\nPageLog " << root
        << "/log/page_log\nFileDevice Yes\nSystemGroup root\nUser lp\nGroup lp\n";
    std::ofstream(root + "/etc/cupsd.conf")
        << "LogLevel warn\nListen " << socket_ << "\nBrowsing No\nBrowseLocalProtocols none\n"
        << "WebInterface No\nDefaultAuthType Basic\n<Location />\n  Order allow,deny\n  Allow @LOCAL\n"
        << "</Location>\n";
    std::filesystem::permissions(root, std::filesystem::perms::all, std::filesystem::perm_options::add);
    std::filesystem::permissions(root + "/out", std::filesystem::perms::all, std::filesystem::perm_options::add);
    daemon_ = process::Child::start({"/usr/sbin/cupsd", "-f", "-c", root + "/etc/cupsd.conf", "-s",
                                     root + "/etc/cups-files.conf"},
                                    {root, true});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (daemon_.started() && std::chrono::steady_clock::now() < end) {
      if (process::run({"/usr/bin/lpstat", "-h", socket_, "-r"}) == 0) {
        ready_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  ~TestSpooler() {
    if (daemon_.started()) {
      ::kill(daemon_.pid(), SIGTERM);
      daemon_.waitFor(std::chrono::seconds(30));
    }
  }

  TestSpooler(const TestSpooler&) = delete;
  TestSpooler& operator=(const TestSpooler&) = delete;

  bool ready() const { return ready_; }
  // The value for CUPS_SERVER.
  const std::string& server() const { return socket_; }

  // Adds a PostScript queue whose jobs land in <folder>/out/<name>.out; true when added.
  bool addQueue(const std::string& name, const std::string& description = {}) {
    std::vector<std::string> argv = {"/usr/sbin/lpadmin", "-h", socket_, "-p", name, "-E", "-v",
                                     "file://" + folder_.path() + "/out/" + name + ".out", "-m",
                                     "drv:///sample.drv/generic.ppd"};
    if (!description.empty()) {
      argv.push_back("-D");
      argv.push_back(description);
    }
    // The spooler refuses a connection now and then while it settles a change: try again.
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (process::run(argv) == 0) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  path::TestFolder folder_;
  std::string socket_;
  process::Child daemon_;
  bool ready_ = false;
};

}  // namespace platform::print
