// The support upload against a real pyftpdlib server on 127.0.0.1, started by this program; the zip
// that arrives is read back with Python's zipfile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/ftp_peer.h"
#include "tests/support/missing_peer.h"
#include "tests/support/project.h"
#include "tool/exchange/exchange.h"
#include "tool/run_settings.h"
#include "tool/table_setup.h"
#include "tool/tool_test_env.h"

namespace tool::exchange {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tests::support::FtpPeer;
using tests::support::readFile;
using tests::support::splitLines;
using tests::support::writeFile;
using tool::testing::Installation;
using tool::testing::logTexts;

// This user and password are what the test server accepts, and setSupport writes the same pair
// into [SUPPORT].
constexpr const char* kUser = "support";
constexpr const char* kPassword = "Wartung-42";

// One server for the program; each test has its own installation and clears the server's folder.
class SupportUpload : public ::testing::Test {
 protected:
  // missing_ lists absent Python modules. The server starts only when none are missing, and SetUp
  // checks missing_ before it touches server_.
  static void SetUpTestSuite() {
    missing_ = tests::support::missingPython("pyftpdlib, zipfile");
    if (missing_.empty()) server_ = std::make_unique<FtpPeer>(kUser, kPassword);
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    KORVAN_NEED_PEER(missing_);
    // Port 0 means the server did not come up, and its log is printed.
    ASSERT_NE(server_->port(), 0) << server_->log();
    // Each test starts with an empty server folder.
    server_->clear();
    fs::create_directories(inst.data() + "/zip");
    setSupport(server_->host(), kPassword);
  }

  static fs::path serverRoot() { return server_->root(); }

  void setSupport(const std::string& host, const std::string& password) {
    // IDNR 0042 names the zip 0042.ZIP. CODE carries the password.
    inst.setIni("[SYSTEM]\r\nIDNR=0042\r\n[SUPPORT]\r\nHOST=" + host + "\r\nUSER=" + kUser + "\r\nCODE=" + password +
                "\r\n");
  }

  // Runs the request's job in this process as job 011 would.
  bool upload(const std::string& folder) {
    // The same setup as job 011, run in this process.
    setRuntimeConventions();
    loadRunSettings("011", "", inst.program());
    setTableFolders();
    return DIR2FTP(folder);
  }

  std::string localZip() const { return inst.data() + "/zip/0042.ZIP"; }

  // The names in a zip as zipfile reads them, after a line "check None".
  static std::vector<std::string> entries(const fs::path& archive) {
    const auto lines = splitLines(tests::support::outputOf(
        {"/usr/bin/python3", tests::support::sourceFile("platform/zip/testdata/zip_dump.py"), archive.string()}));
    std::vector<std::string> names;
    for (const std::string& line : lines) {
      if (line.starts_with("check ")) {
        EXPECT_EQ(line, "check None");
      } else {
        names.push_back(line.substr(0, line.find('\t')));
      }
    }
    return names;
  }

  static inline std::unique_ptr<FtpPeer> server_;
  static inline std::string missing_;
  Installation inst;
};

// Entries keep the file's full path without the leading '/'. The hidden file is sent and the
// subfolder is not.
TEST_F(SupportUpload, SendsTheFilesOfTheFolderAsZipWithTheirPathsAndDeletesIt) {
  const std::string folder = inst.root() + "/Office/Daten";
  writeFile(folder + "/b.dbf", "records");
  writeFile(folder + "/a.ntx", "index");
  writeFile(folder + "/.hidden", "hidden");
  writeFile(folder + "/sub/not-entered.txt", "below");
  struct Case {
    std::string folder;  // as the request gives it
    std::vector<std::string> files;
  };
  const std::string stored = folder.substr(1);
  // The first case uses backslashes, another letter case and a closing separator. The second,
  // "…/a", lists Daten's files that begin with "a", so only a.ntx goes.
  const Case cases[] = {
      {inst.root() + "\\office\\DATEN\\", {stored + "/.hidden", stored + "/a.ntx", stored + "/b.dbf"}},
      // Without the closing separator the pattern lists the folder above, by the name's beginning.
      {folder + "/a", {stored + "/a.ntx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    fs::remove(inst.traceLog());
    fs::remove(serverRoot() / "0042.ZIP");
    EXPECT_TRUE(upload(c.folder));
    EXPECT_EQ(entries(serverRoot() / "0042.ZIP"), c.files);
    EXPECT_THAT(logTexts(inst.traceLog()), ElementsAre("011 File " + localZip() + " gesendet"));
    // The local zip is deleted once it has been sent.
    EXPECT_FALSE(fs::exists(localZip()));
  }
}

// An older zip left behind is deleted first, so an empty folder sends nothing and the trace says
// the file was not made.
TEST_F(SupportUpload, AFolderWithoutFilesSendsNothingNotEvenAnOlderZip) {
  fs::create_directories(inst.root() + "/empty/sub");
  for (bool olderZip : {false, true}) {
    SCOPED_TRACE(olderZip ? "an older zip was left" : "no older zip");
    fs::remove(inst.traceLog());
    if (olderZip) writeFile(localZip(), "another folder's files");
    EXPECT_FALSE(upload(inst.root() + "/empty/"));
    EXPECT_THAT(logTexts(inst.traceLog()), ElementsAre("011 File " + localZip() + " nicht erstellt"));
    EXPECT_FALSE(fs::exists(localZip()));
    EXPECT_FALSE(fs::exists(serverRoot() / "0042.ZIP"));
  }
}

// Three failures are tested: a wrong password, an empty host, and a server that cannot store the
// file. Each answers false, traces why and deletes the local zip.
TEST_F(SupportUpload, AFailedConnectionOrUploadIsTracedAndTheZipDeleted) {
  writeFile(inst.root() + "/send/a.txt", "a");
  struct Case {
    std::string host, password;
    const char* trace;
  };
  const std::string host = server_->host();
  const Case cases[] = {
      {host, "wrong", "ERROR FTP Connect"},
      {"", kPassword, "ERROR FTP Connect"},
      // The server cannot store the file: its name is taken by a folder.
      {host, kPassword, " nicht gesendet"},
  };
  // A folder named like the zip makes the server's store fail. It stays for all three cases.
  fs::create_directories(serverRoot() / "0042.ZIP");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " " + c.password);
    fs::remove(inst.traceLog());
    setSupport(c.host, c.password);
    EXPECT_FALSE(upload(inst.root() + "/send/"));
    // A leading space marks a trace line that starts with "File <zip>".
    const std::string trace = c.trace[0] == ' ' ? "File " + localZip() + c.trace : std::string(c.trace);
    EXPECT_THAT(logTexts(inst.traceLog()), ElementsAre("011 " + trace));
    EXPECT_FALSE(fs::exists(localZip()));
    EXPECT_TRUE(fs::is_directory(serverRoot() / "0042.ZIP"));
  }
  // The password never appears in the trace log.
  EXPECT_EQ(readFile(inst.data() + "/korvan.deb").find(kPassword), std::string::npos);
}

// The request as a user leaves it, worked by telmic 011: no notice, the trace says what happened.
TEST_F(SupportUpload, RequestSixOfTheTool) {
  writeFile(inst.root() + "/send/korvan.log", "the log support asked for");
  // Job file 123X.JOB carries request "06" and the folder to send. The trace names user 123.
  writeFile(inst.data() + "/tmp/123X.JOB", "06\r\n" + inst.root() + "/send/\r\n");
  EXPECT_EQ(inst.run({"011"}), 0);
  EXPECT_THAT(entries(serverRoot() / "0042.ZIP"), ElementsAre((inst.root() + "/send/korvan.log").substr(1)));
  EXPECT_THAT(inst.trace(), ElementsAre("011 Job User 123", "011 File " + localZip() + " gesendet", "011 User 123 ",
                                        "011 Auftrag 011 ohne Fehler"));
  EXPECT_FALSE(fs::exists(localZip()));
  EXPECT_FALSE(fs::exists(inst.data() + "/tmp/123X.JOB"));
  // The user's index file must hold no lines, and the next check requires it to be gone.
  EXPECT_THAT(splitLines(readFile(inst.dat1() + "/INDEX/XX1123.NTX")), IsEmpty());
  EXPECT_FALSE(fs::exists(inst.dat1() + "/INDEX/XX1123.NTX"));
}

}  // namespace
}  // namespace tool::exchange
