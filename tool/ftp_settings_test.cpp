// The jobs' FTP settings against a real pyftpdlib server on 127.0.0.1.
#include "tool/ftp_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/ftp_peer.h"
#include "tests/support/missing_peer.h"
#include "tests/support/test_folder.h"
#include "tool/run_settings.h"

namespace tool {
namespace {

namespace fs = std::filesystem;
using tests::support::FtpPeer;
using tests::support::readFile;
using tests::support::TestFolder;

TEST(FtpSettings, TraceOnlyAboveTestLevelOneInTheDataFolderWithoutThePassword) {
  KORVAN_NEED_PEER(tests::support::missingPython("pyftpdlib"));
  FtpPeer server("alka", "Geheim-123");
  ASSERT_NE(server.port(), 0) << server.log();
  TestFolder dir;
  // The data folder as the settings spell it, in another case than on disk.
  fs::create_directories(dir / "Data");
  // The setting spells the folder "DATA" while the disk has "Data"; the checks look only in
  // "Data", so toolPath must reach the existing folder.
  mutableRunSettings().CPATH = (dir / "DATA").string();
  const std::string host = server.host();

  for (int level : {0, 1, 2}) {
    mutableRunSettings().NTEST = level;
    platform::ftp::Client ftp(ftpSettings(host, "alka", "Geheim-123"));
    ASSERT_TRUE(ftp.connect()) << ftp.lastError();
    EXPECT_TRUE(ftp.list("*"));
    ftp.close();
    // Levels 0 and 1 must leave no log, and level 2 must create one, so the log read below comes
    // from the level-2 run.
    EXPECT_EQ(fs::exists(dir / "Data" / "ftp.log"), level == 2) << "level " << level;
  }
  const std::string trace = readFile(dir / "Data" / "ftp.log");
  // The PASS command is still traced, but with its argument masked.
  EXPECT_NE(trace.find("PASS ***"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Geheim-123"), std::string::npos);
  // Exactly one entry: the trace and no second file under another spelling of the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Data"), fs::directory_iterator()), 1);
  // Reset so later tests in this process do not inherit CPATH and NTEST.
  mutableRunSettings() = RunSettings();
}

}  // namespace
}  // namespace tool
