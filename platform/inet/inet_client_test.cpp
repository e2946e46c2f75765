#include "platform/inet/client.h"

#include <gtest/gtest.h>

#include "tests/support/certificate.h"
#include "tests/support/files.h"
#include "tests/support/peer.h"
#include "tests/support/test_folder.h"

namespace platform::inet {
namespace {

using namespace tests::support;

PeerProcess badPeer(const TestFolder& dir, const std::string& mode) {
  return startPythonPeer("http_bad_peer.py", dir / mode, {"--mode", mode});
}

class TestClient : public Client {
 public:
  explicit TestClient(const std::string& url, bool trace = false, std::filesystem::path folder = {})
      : Client(Url::parse(url), trace, "client", std::move(folder)) {
    nConnTimeout = 400;
  }
};

TEST(ClientLines, MisbehavingServersGiveAClearFailure) {
  TestFolder dir;
  struct Case {
    std::string mode;
    int goodLines;  // lines that arrive before the failure
    NetError error;
  };
  const Case cases[] = {
      {"endless", 0, NetError::kTooLong},
      {"silent", 0, NetError::kTimeout},
      {"smtp-close-mid", 2, NetError::kClosed},
      {"garbage", 2, NetError::kClosed},
  };
  for (const auto& c : cases) {
    PeerProcess peer = badPeer(dir, c.mode);
    ASSERT_GT(peer.port(), 0) << c.mode << ": " << peer.log();
    TestClient client("127.0.0.1:" + std::to_string(peer.port()));
    ASSERT_TRUE(client.Open()) << c.mode;
    for (int i = 0; i < c.goodLines; ++i) EXPECT_TRUE(client.receiveLine(512)) << c.mode << " line " << i;
    EXPECT_FALSE(client.receiveLine(512)) << c.mode;
    EXPECT_EQ(client.errorCode(), c.error) << c.mode;
  }
}

TEST(ClientConnect, NothingListeningIsAConnectFailure) {
  int freePort = 0;
  {
    TestFolder dir;
    PeerProcess peer = badPeer(dir, "silent");
    freePort = peer.port();
  }
  ASSERT_GT(freePort, 0);
  TestClient client("127.0.0.1:" + std::to_string(freePort));
  EXPECT_FALSE(client.Open());
  EXPECT_EQ(client.errorCode(), NetError::kConnect);
  EXPECT_FALSE(client.sendAll("x"));
}

TEST(ClientTls, ServerCertificateIsChecked) {
  TestFolder dir;
  ASSERT_TRUE(makeCertificate(dir.path()));
  PeerProcess server = startPythonPeer("http_server.py", dir / "web",
                                       {"--tls-cert", dir.file("cert.pem"), "--tls-key", dir.file("key.pem")});
  ASSERT_GT(server.port(), 0) << server.log();
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/length";
  {
    // The system's trust store does not know the test's certificate.
    TrustOnly trust("/nonexistent.pem");
    TestClient client(url);
    EXPECT_FALSE(client.Open());
    EXPECT_EQ(client.errorCode(), NetError::kTls);
  }
  {
    TrustOnly trust(dir / "cert.pem");
    TestClient client(url);
    client.nConnTimeout = 5000;
    ASSERT_TRUE(client.Open()) << client.errorText();
    EXPECT_TRUE(client.isTls());
    ASSERT_TRUE(client.sendAll("GET /length HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(client.receiveLine(100), "HTTP/1.1 200 OK");
  }
}

// A TLS peer that sends its reply record one byte at a time, each well within the receive time-out,
// never completes the record in time: the deadline of the exchange ends the read, as for plain text.
TEST(ClientTls, TrickledRecordEndsAtTheDeadline) {
  TestFolder dir;
  ASSERT_TRUE(makeCertificate(dir.path()));
  PeerProcess peer =
      startPythonPeer("http_bad_peer.py", dir / "tls",
                      {"--mode", "tls-trickle", "--tls-cert", dir.file("cert.pem"), "--tls-key", dir.file("key.pem")});
  ASSERT_GT(peer.port(), 0) << peer.log();
  TrustOnly trust(dir / "cert.pem");
  TestClient client("https://127.0.0.1:" + std::to_string(peer.port()) + "/x");
  client.nConnTimeout = 5000;
  client.exchangeTimeoutMs = 1500;
  ASSERT_TRUE(client.Open()) << client.errorText();
  ASSERT_TRUE(client.sendAll("GET /x HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(client.receiveLine(100), std::nullopt);
  EXPECT_EQ(client.errorCode(), NetError::kDeadline) << client.errorText();
}

TEST(ClientTrace, NumberedFilesNeverOverwriteEarlierTraces) {
  TestFolder dir;
  writeFile(dir / "client.log", "old");
  writeFile(dir / "client1.log", "older");
  {
    TestClient first("127.0.0.1:1", true, dir.path());
    TestClient second("127.0.0.1:1", true, dir.path());
    EXPECT_EQ(first.trace().path(), dir / "client2.log");
    EXPECT_EQ(second.trace().path(), dir / "client3.log");
  }
  EXPECT_EQ(readFile(dir / "client.log"), "old");
  EXPECT_EQ(readFile(dir / "client1.log"), "older");
}

}  // namespace
}  // namespace platform::inet
