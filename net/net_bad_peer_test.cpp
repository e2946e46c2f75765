// Servers that misbehave: every client must end with a clear failure within its time-out, never
// with a crash and never with a success.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "net/email.h"
#include "net/tipclient_http.h"
#include "tests/support/files.h"
#include "tests/support/peer.h"
#include "tests/support/test_folder.h"

namespace net {
namespace {

using namespace tests::support;

PeerProcess badPeer(const TestFolder& dir, const std::string& mode) {
  return startPythonPeer("http_bad_peer.py", dir / mode, {"--mode", mode});
}

// The connections a bad peer took; waits until it recorded the first, as its accept may lag behind.
std::size_t connectionsTo(const PeerProcess& peer) {
  const auto file = peer.dir() / "connections";
  for (int i = 0; i < 200 && readFile(file).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return splitLines(readFile(file)).size();
}

TEST(BadPeers, MailLoginFails) {
  TestFolder dir;
  for (const std::string mode :
       {"garbage", "smtp-close-mid", "endless", "silent", "smtp-4xx-greet", "smtp-endless-continuation"}) {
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

// A mail server that is not there, never greets, or greets without end, each byte well within the
// receive time-out, holds an SMTP or POP3 session no longer than its deadline; the mail then fails
// with why, never as a refusal by the server.
TEST(BadPeers, MailSessionsEndAtTheirDeadline) {
  using platform::inet::NetError;
  constexpr int kLongWait = 60000;
  constexpr int kDeadline = 300;
  TestFolder dir;
  struct Case {
    std::string what;
    std::string smtpMode, pop3Mode;  // "": nothing listens
    NetError error;
    std::string why;  // after "SMTP-Server <host> nicht erreichbar"
  };
  const Case cases[] = {
      {"nothing listens", "", "", NetError::kConnect, ""},
      {"never greets", "silent", "silent", NetError::kDeadline, ": keine Antwort"},
      {"greets without end", "smtp-trickle-continuation", "pop3-trickle-greeting", NetError::kDeadline,
       ": keine Antwort"},
  };
  const auto check = [&](const Case& c, bool pop3, const std::string& host) {
    const std::string what = c.what + (pop3 ? " (POP3)" : " (SMTP)");
    if (pop3) {
      platform::inet::Url url = platform::inet::Url::parse(host);
      url.userId = "user";
      url.password = "secret";
      Pop3Client client(url, false);
      client.nConnTimeout = kLongWait;
      client.exchangeTimeoutMs = kDeadline;
      EXPECT_FALSE(client.Open()) << what;
      EXPECT_EQ(client.errorCode(), c.error) << what << ": " << client.errorText();
      return;
    }
    TIPCLIENTSMTP client(host, false);
    client.nConnTimeout = kLongWait;
    client.exchangeTimeoutMs = kDeadline;
    EXPECT_FALSE(client.Open()) << what;
    EXPECT_EQ(client.errorCode(), c.error) << what << ": " << client.errorText();
    EXPECT_FALSE(client.isOpen()) << what;
    // Without credentials the login counts as done; the mail still fails, for the true reason.
    EMAIL mail;
    mail.cHost = host;
    mail.nWait = kLongWait;
    mail.nDeadline = kDeadline;
    mail.Login();
    EXPECT_FALSE(mail.lOpen) << what;
    const std::string why = "SMTP-Server " + host + " nicht erreichbar" + c.why;
    EXPECT_EQ(mail.cError, why) << what;
    for (const char* to : {"c@d.test", "e@f.test"}) {
      mail.Clear();
      mail.SetFrom("a@b.test");
      mail.SetSubject("S");
      mail.SetData("D");
      mail.AddTo(to);
      EXPECT_FALSE(mail.Send()) << what;
      EXPECT_EQ(mail.cError, why) << what;
    }
  };
  for (const auto& c : cases) {
    for (const bool pop3 : {false, true}) {
      const std::string& mode = pop3 ? c.pop3Mode : c.smtpMode;
      if (mode.empty()) {
        check(c, pop3, "127.0.0.1:1");
        continue;
      }
      auto peer = startPythonPeer("http_bad_peer.py", dir / (mode + (pop3 ? "-pop3" : "-smtp")), {"--mode", mode});
      ASSERT_GT(peer.port(), 0) << mode << ": " << peer.log();
      check(c, pop3, "127.0.0.1:" + std::to_string(peer.port()));
    }
  }
}

// A greeting that fails says why; only a server that refused is tried a second time, never one that
// did not answer, broke off or talked without end, which would hold the job as long once more.
TEST(BadPeers, FailedGreetingsSayWhyAndOnlyARefusalIsTriedAgain) {
  TestFolder dir;
  struct Case {
    std::string mode;
    std::string why;  // after "SMTP-Server <host> nicht erreichbar"
    int connections;
  };
  const Case cases[] = {
      {"smtp-long-greeting", ": Antwort zu lang", 1},
      {"smtp-301-lines", ": Antwort zu lang", 1},
      {"smtp-endless-continuation", ": Antwort zu lang", 1},
      {"silent", ": keine Antwort", 1},
      {"smtp-trickle-continuation", ": keine Antwort", 1},
      {"smtp-close-mid", ": Verbindung abgebrochen", 1},
      {"smtp-4xx-greet", ": 421 4.3.2 service not available", 2},
  };
  for (const auto& c : cases) {
    auto peer = badPeer(dir, c.mode);
    ASSERT_GT(peer.port(), 0) << c.mode << ": " << peer.log();
    const std::string host = "127.0.0.1:" + std::to_string(peer.port());
    // Without credentials the plain greeting comes first, and the second try after it.
    EMAIL mail;
    mail.cHost = host;
    mail.nWait = 60000;
    mail.nDeadline = 300;
    mail.Login();
    EXPECT_FALSE(mail.lOpen) << c.mode;
    EXPECT_EQ(mail.cError, "SMTP-Server " + host + " nicht erreichbar" + c.why) << c.mode;
    EXPECT_EQ(connectionsTo(peer), static_cast<std::size_t>(c.connections)) << c.mode;
  }
}

// While a server reads a mail's data and answers it, the mail's own deadline holds, not the receive
// time-out of each read: a server that reads slowly gets its mail, one that falls silent after the
// data ends at that deadline.
TEST(BadPeers, MailDataWaitsForTheMailsDeadline) {
  using platform::inet::NetError;
  TestFolder dir;
  struct Case {
    std::string mode;
    std::size_t bodyBytes;
    int deadlineMs;  // for the mail, besides the time of its data
    bool sent;
  };
  // 256 KiB take the slow server more than a second to read, well within the mail's deadline (its data
  // alone is given 16 seconds) and far beyond the receive time-out.
  const Case cases[] = {
      {"smtp-slow-data", 256 * 1024, 1000, true},
      {"smtp-silent-after-data", 1024, 600, false},
  };
  for (const auto& c : cases) {
    auto peer = badPeer(dir, c.mode);
    ASSERT_GT(peer.port(), 0) << c.mode << ": " << peer.log();
    const std::string host = "127.0.0.1:" + std::to_string(peer.port());
    EMAIL mail;
    mail.cHost = host;
    mail.nWait = 200;
    mail.nDeadline = c.deadlineMs;
    ASSERT_TRUE(mail.Login()) << c.mode << ": " << mail.cError;
    ASSERT_TRUE(mail.lOpen) << c.mode;
    std::string body;
    while (body.size() < c.bodyBytes) body += std::string(70, 'x') + "\r\n";
    mail.Clear();
    mail.SetFrom("a@b.test");
    mail.SetSubject("S");
    mail.SetData(body);
    mail.AddTo("c@d.test");
    EXPECT_EQ(mail.Send(), c.sent) << c.mode << ": " << mail.cError;
    if (c.sent) {
      EXPECT_EQ(mail.cError, "") << c.mode;
      EXPECT_TRUE(mail.oSmtp->isOpen()) << c.mode;
    } else {
      EXPECT_EQ(mail.cError, "SMTP-Server " + host + " nicht erreichbar: keine Antwort") << c.mode;
      EXPECT_EQ(mail.oSmtp->errorCode(), NetError::kDeadline) << c.mode << ": " << mail.oSmtp->errorText();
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
      {"garbage", false, 0},
      {"close-mid", true, 200},
      {"endless", false, 0},
      {"silent", false, 0},
      {"http-header-flood", false, 200},
      {"chunk-cut", true, 200},
      // An announced length is the peer's word, not memory to take up front.
      {"huge-length", true, 200},
      {"huge-chunk", true, 200},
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

// A peer decides neither how much memory a request takes nor how long it lasts: past the caller's
// ceiling or past the deadline of the exchange the request fails, however the body comes, and
// nothing is written.
TEST(BadPeers, HttpReplyStopsAtTheCeilingAndTheDeadline) {
  using platform::inet::NetError;
  TestFolder dir;
  constexpr std::uint64_t kCeiling = 1 << 20;
  // What may arrive beyond the ceiling: the header block and the receive blocks under way.
  constexpr std::uint64_t kSlack = 256 * 1024;
  struct Case {
    std::string mode;
    bool headersRead;
    int exchangeMs;
    NetError error;
  };
  const Case cases[] = {
      {"stream-length", true, 60000, NetError::kTooLarge},
      {"stream-chunked", true, 60000, NetError::kTooLarge},
      {"stream-to-close", true, 60000, NetError::kTooLarge},
      // Each byte comes well within the receive time-out; only the deadline ends these.
      {"trickle-body", true, 500, NetError::kDeadline},
      {"trickle-headers", false, 500, NetError::kDeadline},
  };
  for (const auto& c : cases) {
    auto peer = badPeer(dir, c.mode);
    ASSERT_GT(peer.port(), 0) << c.mode << ": " << peer.log();
    for (const bool toFile : {false, true}) {
      const std::string what = c.mode + (toFile ? " to a file" : " to memory");
      TIPCLIENTHTTP http("http://127.0.0.1:" + std::to_string(peer.port()) + "/x");
      http.nConnTimeout = 5000;
      http.exchangeTimeoutMs = c.exchangeMs;
      http.maxBody = kCeiling;
      ASSERT_TRUE(http.Open()) << what;
      EXPECT_EQ(http.Get(), c.headersRead) << what;
      if (toFile) {
        EXPECT_FALSE(http.WriteAll(dir / "download.csv")) << what;
        EXPECT_FALSE(std::filesystem::exists(dir / "download.csv")) << what;
      } else {
        EXPECT_EQ(http.ReadAll(), std::nullopt) << what;
      }
      EXPECT_EQ(http.errorCode(), c.error) << what << ": " << http.errorText();
      EXPECT_LE(http.bytesReceived(), kCeiling + kSlack) << what;
    }
  }
  // The same peers within bounds of what the reply may be: a reply up to the ceiling is whole.
  auto peer = badPeer(dir, "record");
  ASSERT_GT(peer.port(), 0) << peer.log();
  TIPCLIENTHTTP http("http://127.0.0.1:" + std::to_string(peer.port()) + "/x");
  http.maxBody = 2;
  ASSERT_TRUE(http.Open());
  ASSERT_TRUE(http.Get());
  EXPECT_EQ(http.ReadAll(), "ok");
}

// A line break in any piece of the request head would let outside data (a tracking number in a query)
// add header lines of its own: such a request is refused before anything is sent.
TEST(BadPeers, RequestsWithLineBreaksInTheirHeadAreNotSent) {
  TestFolder dir;
  auto peer = badPeer(dir, "record");
  ASSERT_GT(peer.port(), 0) << peer.log();
  const std::string base = "http://127.0.0.1:" + std::to_string(peer.port());
  const auto received = [&] {
    return std::filesystem::exists(dir / "record" / "received") ? readFile(dir / "record" / "received") : std::string();
  };
  struct Case {
    std::string what;
    std::function<void(TIPCLIENTHTTP&)> spoil;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"query", [](TIPCLIENTHTTP&) {}, std::string("/track?nr=1Z\r\nX-Evil: 1")},
      {"field", [](TIPCLIENTHTTP& h) { h.hFields.set("X-Order", "4711\nX-Evil: 1"); }, std::nullopt},
      {"agent", [](TIPCLIENTHTTP& h) { h.cUserAgent = "korvan\r\nX-Evil: 1"; }, std::nullopt},
  };
  for (const auto& c : cases) {
    TIPCLIENTHTTP http(base + "/x");
    http.nConnTimeout = 2000;
    c.spoil(http);
    ASSERT_TRUE(http.Open()) << c.what;
    EXPECT_FALSE(http.Get(c.path)) << c.what;
    EXPECT_FALSE(http.Post(std::string_view("a=1"), c.path)) << c.what;
    EXPECT_EQ(http.ReadAll(), std::nullopt) << c.what;
  }
  EXPECT_EQ(received(), "");
  TIPCLIENTHTTP http(base + "/track?nr=1Z");
  ASSERT_TRUE(http.Open());
  ASSERT_TRUE(http.Get());
  EXPECT_EQ(http.ReadAll(), "ok");
  EXPECT_NE(received().find("GET /track?nr=1Z HTTP/1.1\r\n"), std::string::npos);
}

}  // namespace
}  // namespace net
