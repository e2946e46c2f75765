/*
 * Checks the POP3 login client against a scripted dovecot peer. It covers which user and password
 * pairs log in, which ones fail before connecting, and the server's reply to QUIT. It also checks
 * that the trace file shows the USER line and a masked PASS line but never the password itself.
 */
#include "net/pop3.h"

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/peer.h"
#include "tests/support/test_folder.h"

namespace net {
namespace {

using platform::inet::Url;
using namespace tests::support;

// A private dovecot per test: the server slows down logins from an address after failed ones.
class Pop3Login : public ::testing::Test {
 protected:
  // A port of zero or less means the peer never came up, so the test stops here before any client
  // tries to connect.
  void SetUp() override { ASSERT_GT(dovecot_.port(), 0) << "dovecot did not start: " << dovecot_.errors(); }

  Url url(const std::string& user, const std::string& password) {
    Url u = Url::parse("127.0.0.1:" + std::to_string(dovecot_.port()));
    u.userId = user;
    u.password = password;
    return u;
  }

  TestFolder dir_;
  ScriptPeer dovecot_{"pop3_dovecot.sh", dir_ / "dovecot"};
};

TEST_F(Pop3Login, AcceptsTheRightLoginOnly) {
  struct Case {
    std::string user, password;
    bool ok;
    bool connects;
  };
  // An empty user or password fails without connecting, so connects is false. A wrong password or
  // an unknown user connects and then fails at login, and the connection stays open.
  const Case cases[] = {
      {"probe", "probepw", true, true}, {"probe", "wrong", false, true}, {"someone", "probepw", false, true},
      {"probe", "", false, false},      {"", "probepw", false, false},
  };
  for (const auto& c : cases) {
    Pop3Client client(url(c.user, c.password), false);
    client.nConnTimeout = 5000;
    EXPECT_EQ(client.Open(), c.ok) << c.user << "/" << c.password;
    EXPECT_EQ(client.isOpen(), c.connects) << c.user << "/" << c.password;
    if (c.ok) {
      EXPECT_TRUE(client.Close());
      EXPECT_EQ(client.reply.value_or(""), "+OK Logging out.");
    }
  }
}

TEST_F(Pop3Login, TraceShowsTheDialogueButNeverThePassword) {
  TestFolder traces;
  {
    Pop3Client client(url("probe", "probepw"), true, traces.path());
    ASSERT_TRUE(client.Open());
    client.Close();
  }
  const std::string trace = readFile(traces / "pop3.log");
  EXPECT_NE(trace.find("USER probe"), std::string::npos) << trace;
  EXPECT_NE(trace.find("PASS ***"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("probepw"), std::string::npos) << trace;
}

}  // namespace
}  // namespace net
