// Servers that misbehave: every client must end with a clear failure within its time-out, never
// with a crash and never with a success.
#include <gtest/gtest.h>

#include "net/email.h"
#include "net/tipclient_http.h"
#include "tests/support/peer.h"
#include "tests/support/test_folder.h"

namespace net {
namespace {

using namespace tests::support;

PeerProcess badPeer(const TestFolder& dir, const std::string& mode) {
  return startPythonPeer("http_bad_peer.py", dir / mode, {"--mode", mode});
}

TEST(BadPeers, MailLoginFails) {
  TestFolder dir;
  for (const std::string mode : {"garbage", "smtp-close-mid", "endless", "silent", "smtp-4xx-greet"}) {
    auto peer = badPeer(dir, mode);
    ASSERT_GT(peer.port(), 0) << mode << ": " << peer.log();
    for (const bool withUser : {false, true}) {
      EMAIL mail;
      mail.cHost = "127.0.0.1:" + std::to_string(peer.port());
      mail.cUser = withUser ? "user" : "";
      mail.cCode = withUser ? "secret" : "";
      mail.nWait = 500;
      EXPECT_FALSE(mail.Login() && mail.lOpen) << mode;
      EXPECT_FALSE(mail.lOpen) << mode;
      mail.Clear();
      mail.SetFrom("a@b.test");
      mail.SetSubject("S");
      mail.SetData("D");
      mail.AddTo("c@d.test");
      EXPECT_FALSE(mail.Send()) << mode;
    }
  }
}

TEST(BadPeers, HttpRequestFails) {
  TestFolder dir;
  struct Case {
    std::string mode;
    bool headersRead;  // the reply starts well and breaks in its body
    int code;
  };
  const Case cases[] = {
      {"garbage", false, 0}, {"close-mid", true, 200},           {"endless", false, 0},
      {"silent", false, 0},  {"http-header-flood", false, 200}, {"chunk-cut", true, 200},
  };
  for (const auto& c : cases) {
    auto peer = badPeer(dir, c.mode);
    ASSERT_GT(peer.port(), 0) << c.mode << ": " << peer.log();
    {
      TIPCLIENTHTTP http("http://127.0.0.1:" + std::to_string(peer.port()) + "/x");
      http.nConnTimeout = 500;
      ASSERT_TRUE(http.Open()) << c.mode;
      EXPECT_EQ(http.Get(), c.headersRead) << c.mode;
      EXPECT_EQ(http.ReadAll(), std::nullopt) << c.mode;
      EXPECT_EQ(http.nReplyCode, c.code) << c.mode;
    }
    {
      TIPCLIENTHTTP http("http://127.0.0.1:" + std::to_string(peer.port()) + "/x");
      http.nConnTimeout = 500;
      ASSERT_TRUE(http.Open()) << c.mode;
      EXPECT_FALSE(http.WriteAll(dir / "download.csv")) << c.mode;
      EXPECT_FALSE(std::filesystem::exists(dir / "download.csv")) << c.mode;
    }
  }
}

}  // namespace
}  // namespace net
