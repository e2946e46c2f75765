// The FTP client against a real pyftpdlib server on 127.0.0.1, started by this program.
#include "platform/ftp/ftp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>

#include "tests/support/command.h"
#include "tests/support/file_time.h"
#include "tests/support/files.h"
#include "tests/support/ftp_peer.h"
#include "tests/support/missing_peer.h"
#include "tests/support/test_folder.h"

namespace platform::ftp {
namespace {

namespace fs = std::filesystem;
using tests::support::FtpPeer;
using tests::support::localTime;
using tests::support::readFile;
using tests::support::setFileTime;
using tests::support::TestFolder;
using tests::support::writeFile;

constexpr const char* kUser = "dealer";
constexpr const char* kPassword = "s3cr3t-Pw";

// One server for the whole program; each test has its own local folder.
class FtpServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    missing_ = tests::support::missingPython("pyftpdlib");
    if (missing_.empty()) {
      server_ = std::make_unique<FtpPeer>(kUser, kPassword, std::vector<std::string>{"../x", "..\\..\\sys\\x.log"});
    }
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    KORVAN_NEED_PEER(missing_);
    ASSERT_NE(server_->port(), 0) << server_->log();
  }

  static fs::path root() { return server_->root(); }
  // This test's own local folder.
  fs::path local() const { return local_.path(); }
  static int port() { return server_->port(); }

  static Settings settings() {
    Settings s;
    s.host = "127.0.0.1";
    s.port = port();
    s.user = kUser;
    s.password = kPassword;
    s.timeout = std::chrono::milliseconds(20000);
    return s;
  }

  static inline std::unique_ptr<FtpPeer> server_;
  static inline std::string missing_;
  TestFolder local_;
};

bool sameTime(const platform::clock::DateTime& a, const platform::clock::DateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second;
}

// A server decides neither how much a download takes nor how long it lasts: a file beyond the
// ceiling (sized, or sent without end) and one trickled within the time-out but past the deadline
// fail the download and leave no file; an older local copy stays as it was.
TEST_F(FtpServer, DownloadsStopAtTheCeilingAndTheDeadline) {
  constexpr std::uint64_t kCeiling = 1 << 20;
  writeFile(root() / "large.bin", std::string(kCeiling + 1, 'x'));
  writeFile(root() / "fits.bin", std::string(kCeiling, 'f'));
  writeFile(root() / "endless.bin", "");
  writeFile(root() / "trickle.bin", "");
  struct Case {
    std::string name;
    std::chrono::milliseconds deadline;
    std::string error;
  };
  const Case cases[] = {
      {"large.bin", std::chrono::minutes(1), "more than 1048576 bytes"},
      {"endless.bin", std::chrono::minutes(1), "more than 1048576 bytes"},
      // A byte every 50 ms keeps well within the time-out; only the deadline ends it.
      {"trickle.bin", std::chrono::milliseconds(800), "Timeout"},
  };
  for (const auto& c : cases) {
    writeFile(local() / c.name, "older copy");
    Settings s = settings();
    s.maxDownload = kCeiling;
    s.deadline = c.deadline;
    Client ftp(s);
    ASSERT_TRUE(ftp.connect()) << ftp.lastError();
    EXPECT_FALSE(ftp.download(c.name, local())) << c.name;
    EXPECT_NE(ftp.lastError().find(c.error), std::string::npos) << c.name << ": " << ftp.lastError();
    EXPECT_EQ(readFile(local() / c.name), "older copy") << c.name;
    // The client goes on working after the refused transfer.
    EXPECT_TRUE(ftp.download("fits.bin", local())) << c.name << ": " << ftp.lastError();
    EXPECT_EQ(fs::file_size(local() / "fits.bin"), kCeiling) << c.name;
    fs::remove(local() / "fits.bin");
    EXPECT_EQ(std::distance(fs::directory_iterator(local()), fs::directory_iterator()), 1) << c.name;
    fs::remove(local() / c.name);
  }
}

TEST_F(FtpServer, UploadsListsDownloadsAndDeletes) {
  fs::create_directories(root() / "orders");
  writeFile(local() / "A0001234.LOG", "ORDER_REF=100-0001234\r\n");
  Client ftp(settings());
  ASSERT_TRUE(ftp.connect()) << ftp.lastError();
  ASSERT_TRUE(ftp.changeFolder("orders"));
  ASSERT_TRUE(ftp.upload(local() / "A0001234.LOG", "A0001234.LOG")) << ftp.lastError();
  EXPECT_EQ(readFile(root() / "orders" / "A0001234.LOG"), "ORDER_REF=100-0001234\r\n");

  const platform::clock::DateTime stamp = localTime(2024, 3, 5, 14, 30, 10);
  setFileTime(root() / "orders" / "A0001234.LOG", stamp);
  writeFile(root() / "orders" / "b0000007.error", "refused");
  writeFile(root() / "orders" / "ACK.001", "ack");

  // The mask is ours and case-insensitive: "*.log" finds the upper-case ".LOG".
  std::optional<std::vector<Entry>> logs = ftp.list("*.log");
  ASSERT_TRUE(logs) << ftp.lastError();
  ASSERT_EQ(logs->size(), 1u);
  EXPECT_EQ((*logs)[0].name, "A0001234.LOG");
  EXPECT_TRUE(sameTime((*logs)[0].time, stamp)) << platform::clock::formatDateTime((*logs)[0].time);
  std::optional<platform::clock::DateTime> mdtm = ftp.fileTime("A0001234.LOG");
  ASSERT_TRUE(mdtm);
  EXPECT_TRUE(sameTime(*mdtm, stamp));

  // Downloaded under its own name or a given one; an older local file is replaced whole.
  writeFile(local() / "copy.txt", "an older and much longer local file");
  ASSERT_TRUE(ftp.download("A0001234.LOG", local())) << ftp.lastError();
  ASSERT_TRUE(ftp.download("A0001234.LOG", local(), "copy.txt")) << ftp.lastError();
  EXPECT_EQ(readFile(local() / "A0001234.LOG"), "ORDER_REF=100-0001234\r\n");
  EXPECT_EQ(readFile(local() / "copy.txt"), "ORDER_REF=100-0001234\r\n");

  ASSERT_TRUE(ftp.remove("A0001234.LOG")) << ftp.lastError();
  EXPECT_FALSE(fs::exists(root() / "orders" / "A0001234.LOG"));
  EXPECT_TRUE(ftp.list("*.log")->empty());
  EXPECT_FALSE(ftp.remove("A0001234.LOG"));  // gone: the server says so, and so do we
  EXPECT_FALSE(ftp.fileTime("A0001234.LOG"));
  ftp.close();
  EXPECT_FALSE(ftp.list("*"));  // closed
}

TEST_F(FtpServer, MasksAndFoldersOfTheJobs) {
  fs::create_directories(root() / "masks" / "pl");
  fs::create_directories(root() / "masks" / "out");
  for (const char* name : {"ACK-4711-123456.txt", "ack-4711-9.TXT", "4711X.INV", "ordrsp_1.xml", "desadv_2.XML",
                           "LIEFERG2.DAT", "noext", "a.b.c"}) {
    writeFile(root() / "masks" / name, name);
  }
  writeFile(root() / "masks" / "pl" / "plalkawws.txt", "#TXTYPE=FULL");
  writeFile(root() / "masks" / "out" / "order1.xml", "<ORDER/>");
  Client ftp(settings());
  ASSERT_TRUE(ftp.connect()) << ftp.lastError();
  ASSERT_TRUE(ftp.changeFolder("masks"));

  auto names = [&](std::string_view mask) {
    std::vector<std::string> out;
    if (auto entries = ftp.list(mask)) {
      for (const Entry& e : *entries) out.push_back(e.name);
      std::sort(out.begin(), out.end());
    } else {
      out.push_back("LIST FAILED");
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names("ACK-4711*.txt"), (V{"ACK-4711-123456.txt", "ack-4711-9.TXT"}));
  EXPECT_EQ(names("4711*.INV"), (V{"4711X.INV"}));
  EXPECT_EQ(names("ordrsp*.xml"), (V{"ordrsp_1.xml"}));
  EXPECT_EQ(names("desadv*.xml"), (V{"desadv_2.XML"}));
  EXPECT_EQ(names("lieferg2.dat"), (V{"LIEFERG2.DAT"}));
  EXPECT_EQ(names("LIEFERG3.DAT"), V{});
  EXPECT_EQ(names("*.*").size(), 10u);  // every file and folder, "noext" too
  EXPECT_EQ(names("?oext"), (V{"noext"}));
  // A mask with a folder lists that folder; an absolute one starts at the server's root.
  EXPECT_EQ(names("pl/*.txt"), (V{"plalkawws.txt"}));
  EXPECT_EQ(names("/masks/pl/plalkawws.txt"), (V{"plalkawws.txt"}));
  EXPECT_EQ(names("missing/*"), (V{"LIST FAILED"}));
  ASSERT_TRUE(ftp.download("/masks/pl/plalkawws.txt", local(), "alkadata.txt")) << ftp.lastError();
  EXPECT_EQ(readFile(local() / "alkadata.txt"), "#TXTYPE=FULL");

  // A refused folder change leaves the current folder as it was.
  EXPECT_FALSE(ftp.changeFolder("nothing-here"));
  EXPECT_EQ(names("lieferg2.dat"), (V{"LIEFERG2.DAT"}));
  ASSERT_TRUE(ftp.changeFolder("out"));
  EXPECT_EQ(names("*.xml"), (V{"order1.xml"}));
  ASSERT_TRUE(ftp.changeFolder("/masks/pl"));
  EXPECT_EQ(names("*"), (V{"plalkawws.txt"}));
}

TEST_F(FtpServer, FailuresAreReportedAndChangeNothing) {
  writeFile(root() / "readonly" / "keep.txt", "keep");
  writeFile(local() / "upload.txt", "data");
  {
    Settings wrong = settings();
    wrong.password = "wrong";
    Client ftp(wrong);
    EXPECT_FALSE(ftp.connect());
    EXPECT_FALSE(ftp.connected());
    EXPECT_NE(ftp.lastError().find("530"), std::string::npos) << ftp.lastError();
    EXPECT_FALSE(ftp.upload(local() / "upload.txt", "upload.txt"));  // never connected
  }
  Client ftp(settings());
  ASSERT_TRUE(ftp.connect());
  // A folder without write permission: the upload fails and leaves no file.
  ASSERT_TRUE(ftp.changeFolder("readonly"));
  EXPECT_FALSE(ftp.upload(local() / "upload.txt", "upload.txt"));
  EXPECT_FALSE(fs::exists(root() / "readonly" / "upload.txt"));
  EXPECT_FALSE(ftp.remove("keep.txt"));
  EXPECT_TRUE(fs::exists(root() / "readonly" / "keep.txt"));
  // A missing local file is not sent; a missing server file leaves the local one untouched.
  EXPECT_FALSE(ftp.upload(local() / "missing.txt", "missing.txt"));
  writeFile(local() / "keep.txt", "local version");
  EXPECT_FALSE(ftp.download("no-such-file.txt", local(), "keep.txt"));
  EXPECT_EQ(readFile(local() / "keep.txt"), "local version");
  EXPECT_FALSE(fs::exists(local() / "no-such-file.txt"));
  // Names that would put commands into the dialogue are not sent at all.
  EXPECT_FALSE(ftp.remove("keep.txt\r\nDELE keep.txt"));
  EXPECT_TRUE(fs::exists(root() / "readonly" / "keep.txt"));
  // Nothing is left behind in the local folder by the failed download.
  for (const auto& e : fs::directory_iterator(local())) {
    EXPECT_TRUE(e.path().filename() == "keep.txt" || e.path().filename() == "upload.txt") << e.path();
  }

  Settings closed = settings();
  closed.host = "127.0.0.1:1";  // nothing listens there
  Client none(closed);
  EXPECT_FALSE(none.connect());
}

TEST_F(FtpServer, HostileServerNamesAreRefusedAndLeftOnTheServer) {
  // The server lists "../x" and "..\\..\\sys\\x.log" in this folder besides its real files.
  const fs::path hostile = root() / "hostile";
  fs::create_directories(hostile);
  writeFile(hostile / "..\\..\\sys\\evil.log", "evil");
  writeFile(hostile / "good.log", "good");
  const fs::path inbox = local() / "data" / "ZIP";
  fs::create_directories(inbox);
  Client ftp(settings());
  ASSERT_TRUE(ftp.connect());
  ASSERT_TRUE(ftp.changeFolder("hostile"));
  std::optional<std::vector<Entry>> entries = ftp.list("*");
  ASSERT_TRUE(entries);
  std::vector<std::string> refused;
  for (const Entry& e : *entries) {
    if (!ftp.download(e.name, inbox)) refused.push_back(e.name);
  }
  std::sort(refused.begin(), refused.end());
  EXPECT_EQ(refused, (std::vector<std::string>{"../x", "..\\..\\sys\\evil.log", "..\\..\\sys\\x.log"}));
  EXPECT_NE(ftp.lastError().find("not a plain file name"), std::string::npos) << ftp.lastError();
  EXPECT_EQ(readFile(inbox / "good.log"), "good");
  // Nothing landed outside the download folder, and the hostile file is still on the server.
  EXPECT_FALSE(fs::exists(local() / "sys"));
  EXPECT_FALSE(fs::exists(local() / "data" / "sys"));
  EXPECT_FALSE(fs::exists(local() / "x"));
  EXPECT_FALSE(fs::exists(local() / "data" / "x"));
  EXPECT_EQ(readFile(hostile / "..\\..\\sys\\evil.log"), "evil");
  // A local name given by the caller is held to the same rule.
  EXPECT_FALSE(ftp.download("good.log", inbox, "../good.log"));
  EXPECT_FALSE(fs::exists(local() / "data" / "good.log"));
}

TEST_F(FtpServer, TraceAtTestLevelTwoShowsTheDialogueButNeverThePassword) {
  const fs::path traces = local() / "traces";
  fs::create_directories(traces);
  Settings s = settings();
  s.trace = true;
  s.traceFolder = traces;
  for (int run = 0; run < 2; ++run) {
    Client ftp(s);
    ASSERT_TRUE(ftp.connect());
    ASSERT_TRUE(ftp.list("*.log"));
  }
  Settings wrong = s;
  wrong.password = "Wr0ng-Secret";
  Client refused(wrong);
  EXPECT_FALSE(refused.connect());
  refused.close();

  const std::string first = readFile(traces / "ftp.log");
  EXPECT_NE(first.find("USER dealer"), std::string::npos) << first;
  EXPECT_NE(first.find("PASS ***"), std::string::npos);
  EXPECT_NE(first.find("230"), std::string::npos);
  EXPECT_NE(first.find("NLST"), std::string::npos);
  EXPECT_TRUE(fs::exists(traces / "ftp1.log"));  // each connection its own file, none overwritten
  const std::string third = readFile(traces / "ftp2.log");
  EXPECT_NE(third.find("530"), std::string::npos);
  for (const auto& e : fs::directory_iterator(traces)) {
    const std::string text = readFile(e.path());
    EXPECT_EQ(text.find(kPassword), std::string::npos) << e.path();
    EXPECT_EQ(text.find("Wr0ng-Secret"), std::string::npos) << e.path();
  }
  // Without the trace setting no file is made.
  Settings quiet = settings();
  quiet.traceFolder = local() / "quiet";
  fs::create_directories(quiet.traceFolder);
  Client ftp(quiet);
  ASSERT_TRUE(ftp.connect());
  EXPECT_TRUE(fs::is_empty(quiet.traceFolder));
}

TEST_F(FtpServer, HostSettingMayCarryThePort) {
  Settings withPort = settings();
  withPort.host = "127.0.0.1:" + std::to_string(port());
  withPort.port = 21;
  Client ftp(withPort);
  EXPECT_TRUE(ftp.connect()) << ftp.lastError();

  for (const char* host : {"", "127.0.0.1:", "127.0.0.1:99999", "127.0.0.1:2x", "user@127.0.0.1", "127.0.0.1/x",
                           "127.0.0.1?x", "127.0.0.1 #", "[::1"}) {
    Settings bad = settings();
    bad.host = host;
    Client refused(bad);
    EXPECT_FALSE(refused.connect()) << host;
  }
}

TEST(FtpNames, OnlyPlainNamesBecomeLocalNames) {
  for (const char* name :
       {"A0001234.LOG", "ordrsp_1.xml", "20240305_LIEFERG2.DAT", "a b.txt", ".profile", "x.", "\x84.txt"}) {
    EXPECT_TRUE(isPlainName(name)) << name;
  }
  for (const char* name : {"", ".", "..", "../x", "..\\..\\sys\\evil.log", "a/b", "a\\b", "/etc/passwd", "x..y", "a\rb",
                           "a\nb", "tab\t", "\x7F"}) {
    EXPECT_FALSE(isPlainName(name)) << name;
  }
}

}  // namespace
}  // namespace platform::ftp
