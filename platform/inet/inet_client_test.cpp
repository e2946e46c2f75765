#include "platform/inet/client.h"

#include <gtest/gtest.h>

#include "platform/inet/test_support.h"

namespace platform::inet {
namespace {

using testing::PeerProcess;
using testing::TempDir;

PeerProcess badPeer(const TempDir& dir, const std::string& mode) {
  return PeerProcess({"/usr/bin/python3", testing::peerScript("http_bad_peer.py").string(), "--dir",
                      (dir / mode).string(), "--mode", mode},
                     dir / mode);
}

class TestClient : public Client {
 public:
  explicit TestClient(const std::string& url, bool trace = false, std::filesystem::path folder = {})
      : Client(Url::parse(url), trace, "client", std::move(folder)) {
    nConnTimeout = 400;
  }
};

TEST(ClientLines, MisbehavingServersGiveAClearFailure) {
  TempDir dir;
  struct Case {
    std::string mode;
    int goodLines;  // lines that arrive before the failure
    NetError error;
  };
  const Case cases[] = {
      {"endless", 0, NetError::tooLong},
      {"silent", 0, NetError::timeout},
      {"smtp-close-mid", 2, NetError::closed},
      {"garbage", 2, NetError::closed},
  };
  for (const auto& c : cases) {
    PeerProcess peer = badPeer(dir, c.mode);
    ASSERT_GT(peer.port(), 0) << c.mode << ": " << peer.log();
    TestClient client("127.0.0.1:" + std::to_string(peer.port()));
    ASSERT_TRUE(client.Open()) << c.mode;
    for (int i = 0; i < c.goodLines; ++i) EXPECT_TRUE(client.InetRecvLine(512)) << c.mode << " line " << i;
    EXPECT_FALSE(client.InetRecvLine(512)) << c.mode;
    EXPECT_EQ(client.InetErrorCode(), c.error) << c.mode;
  }
}

TEST(ClientConnect, NothingListeningIsAConnectFailure) {
  int freePort = 0;
  {
    TempDir dir;
    PeerProcess peer = badPeer(dir, "silent");
    freePort = peer.port();
  }
  ASSERT_GT(freePort, 0);
  TestClient client("127.0.0.1:" + std::to_string(freePort));
  EXPECT_FALSE(client.Open());
  EXPECT_EQ(client.InetErrorCode(), NetError::connect);
  EXPECT_FALSE(client.InetSendAll("x"));
}

TEST(ClientTls, ServerCertificateIsChecked) {
  TempDir dir;
  ASSERT_TRUE(testing::makeCertificate(dir.path()));
  PeerProcess server({"/usr/bin/python3", testing::peerScript("http_server.py").string(), "--dir", (dir / "web").string(),
                      "--tls-cert", (dir / "cert.pem").string(), "--tls-key", (dir / "key.pem").string()},
                     dir / "web");
  ASSERT_GT(server.port(), 0) << server.log();
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/length";
  {
    // The system's trust store does not know the test's certificate.
    testing::TrustOnly trust("/nonexistent.pem");
    TestClient client(url);
    EXPECT_FALSE(client.Open());
    EXPECT_EQ(client.InetErrorCode(), NetError::tls);
  }
  {
    testing::TrustOnly trust(dir / "cert.pem");
    TestClient client(url);
    client.nConnTimeout = 5000;
    ASSERT_TRUE(client.Open()) << client.InetErrorDesc();
    EXPECT_TRUE(client.isTls());
    ASSERT_TRUE(client.InetSendAll("GET /length HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(client.InetRecvLine(100), "HTTP/1.1 200 OK");
  }
}

TEST(ClientTrace, NumberedFilesNeverOverwriteEarlierTraces) {
  TempDir dir;
  testing::writeText(dir / "client.log", "old");
  testing::writeText(dir / "client1.log", "older");
  {
    TestClient first("127.0.0.1:1", true, dir.path());
    TestClient second("127.0.0.1:1", true, dir.path());
    EXPECT_EQ(first.trace().path(), dir / "client2.log");
    EXPECT_EQ(second.trace().path(), dir / "client3.log");
  }
  EXPECT_EQ(testing::readText(dir / "client.log"), "old");
  EXPECT_EQ(testing::readText(dir / "client1.log"), "older");
}

}  // namespace
}  // namespace platform::inet
