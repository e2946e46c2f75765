// The jobs' FTP settings against a real pyftpdlib server on 127.0.0.1.
#include "tool/ftp_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/inet/test_support.h"
#include "tests/support/missing_peer.h"
#include "tool/run_settings.h"

namespace tool {
namespace {

namespace fs = std::filesystem;
using platform::inet::testing::PeerProcess;
using platform::inet::testing::readText;
using platform::inet::testing::runCommand;
using platform::inet::testing::TempDir;

TEST(FtpSettings, TraceOnlyAboveTestLevelOneInTheDataFolderWithoutThePassword) {
  TempDir dir;
  if (runCommand({"/usr/bin/python3", "-c", "import pyftpdlib"}, dir.path()).exitCode != 0) {
    KORVAN_MISSING_PEER("/usr/bin/python3 with pyftpdlib (Debian python3-pyftpdlib)");
  }
  PeerProcess server({"/usr/bin/python3", platform::inet::testing::peerScript("ftp_server.py").string(), "--dir",
                      (dir.path() / "server").string(), "--user", "alka", "--password", "Geheim-123"},
                     dir.path() / "server");
  ASSERT_NE(server.port(), 0) << server.log();
  // The data folder as the settings spell it, in another case than on disk.
  fs::create_directories(dir.path() / "Data");
  mutableRunSettings().CPATH = (dir.path() / "DATA").string();
  const std::string host = "127.0.0.1:" + std::to_string(server.port());

  for (int level : {0, 1, 2}) {
    mutableRunSettings().NTEST = level;
    platform::ftp::Client ftp(ftpSettings(host, "alka", "Geheim-123"));
    ASSERT_TRUE(ftp.connect()) << ftp.lastError();
    EXPECT_TRUE(ftp.list("*"));
    ftp.close();
    EXPECT_EQ(fs::exists(dir.path() / "Data" / "ftp.log"), level == 2) << "level " << level;
  }
  const std::string trace = readText(dir.path() / "Data" / "ftp.log");
  EXPECT_NE(trace.find("PASS ***"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Geheim-123"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "Data"), fs::directory_iterator()), 1);
  mutableRunSettings() = RunSettings();
}

}  // namespace
}  // namespace tool
