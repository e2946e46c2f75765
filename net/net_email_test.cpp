#include "net/email.h"

#include <gtest/gtest.h>

#include "platform/inet/hex.h"
#include "tests/support/files.h"
#include "tests/support/test_folder.h"

namespace net {
namespace {

using tests::support::TestFolder;
using tests::support::writeFile;

// Undoes the header escapes, for checking the split words.
std::string decodeWords(const std::string& encoded) {
  std::string out;
  std::size_t pos = 0;
  while ((pos = encoded.find("=?iso-8859-1?Q?", pos)) != std::string::npos) {
    pos += 15;
    const auto end = encoded.find("?=", pos);
    for (std::size_t i = pos; i < end; ++i) {
      if (encoded[i] == '=') {
        out.push_back(static_cast<char>(platform::inet::HB_HXTONL(encoded.substr(i + 1, 2))));
        i += 2;
      } else {
        out.push_back(encoded[i]);
      }
    }
    pos = end + 2;
  }
  return out;
}

TEST(SubjectEncoding, Cases) {
  const std::pair<std::string, std::string> cases[] = {
      {"Rechnung Nr. 7", "Rechnung Nr. 7"},
      {"   padded   ", "padded"},
      {"Rechnung Nr. 7 f\x81r Kunde", "=?iso-8859-1?Q?Rechnung=20Nr.=207=20f=FCr=20Kunde?="},
      {"a=b?c_d \x84", "=?iso-8859-1?Q?a=3Db=3Fc=5Fd=20=E4?="},
      {std::string(80, 'x'), std::string(75, 'x')},
      {"Line\r\nBcc: victim@example.com", "Line  Bcc: victim@example.com"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EMAIL::Encode(in), out) << in;
}

TEST(SubjectEncoding, LongSubjectFoldsIntoWordsOfAtMost72) {
  const std::string subject(75, '\x81');  // u umlaut in code page 850
  const std::string encoded = EMAIL::Encode(subject);
  std::size_t pos = 0;
  int words = 0;
  for (;;) {
    const auto end = encoded.find("\r\n ", pos);
    const std::string word = encoded.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    EXPECT_LE(word.size(), 72u) << word;
    EXPECT_TRUE(word.starts_with("=?iso-8859-1?Q?") && word.ends_with("?=")) << word;
    const std::string inner = word.substr(15, word.size() - 17);
    EXPECT_TRUE(inner.size() % 3 == 0 && inner.find_first_not_of("=FC") == std::string::npos &&
                inner.find("==") == std::string::npos && inner.front() == '=')
        << word;
    ++words;
    if (end == std::string::npos) break;
    pos = end + 3;
  }
  EXPECT_GT(words, 1);
  EXPECT_EQ(decodeWords(encoded), std::string(75, '\xFC'));
}

platform::clock::DateTime localTime(const std::string& text) {
  platform::clock::DateTime t;
  EXPECT_TRUE(platform::clock::parseDateTime(text, t)) << text;
  return t;
}

class Composing : public ::testing::Test {
 protected:
  void SetUp() override {
    mail.SetFrom("  sender@example.com ");
    mail.SetSubject("Test");
    mail.AddTo("a@example.com");
  }
  std::string compose() { return mail.composeMessage(when).value_or("<none>"); }
  std::string body(const std::string& text) { return text.substr(text.find("Mime-Version: 1.0\r\n") + 19); }

  EMAIL mail;
  platform::clock::DateTime when = localTime("2009-02-03 14:05:09");
};

TEST_F(Composing, HeaderBlock) {
  mail.AddTo(" b@example.com");
  mail.AddTo("c@example.com ");
  mail.AddTo("no address");
  mail.AddBc("hidden@example.com");
  mail.SetData("x");
  const std::string text = compose();
  const std::string expectedStart =
      "From: sender@example.com\r\nReply-To: sender@example.com\r\n"
      "To: a@example.com,\r\n\tb@example.com,\r\n\tc@example.com\r\nSubject: Test\r\nDate: ";
  EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_EQ(text.find("Bcc"), std::string::npos);
  // Day name, day without leading zero, month name, year, time and zone offset.
  const auto date = text.substr(text.find("\r\nDate: ") + 8);
  char day[4] = {}, month[4] = {}, sign = 0;
  int mday = 0, year = 0, h = 0, m = 0, sec = 0, zone = 0, used = 0;
  ASSERT_EQ(std::sscanf(date.c_str(), "%3[A-Za-z], %d %3[A-Za-z] %4d %2d:%2d:%2d %c%4d%n", day, &mday, month, &year, &h,
                        &m, &sec, &sign, &zone, &used),
            9)
      << date;
  EXPECT_NE(std::string("SunMonTueWedThuFriSat").find(day), std::string::npos);
  EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(month), std::string::npos);
  EXPECT_TRUE(date[5] != '0' && (sign == '+' || sign == '-'));
  EXPECT_EQ(date.substr(static_cast<std::size_t>(used)).substr(0, 21), "\r\nMime-Version: 1.0\r\n");
}

TEST_F(Composing, DateIsLocalTimeWithItsOffset) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  EXPECT_EQ(rfc5322Date(localTime("2009-02-03 14:05:09")), "Tue, 3 Feb 2009 14:05:09 +0100");
  EXPECT_EQ(rfc5322Date(localTime("2009-07-03 15:05:09")), "Fri, 3 Jul 2009 15:05:09 +0200");
  ::unsetenv("TZ");
  ::tzset();
}

TEST_F(Composing, BodyForms) {
  TestFolder dir;
  writeFile(dir / "report.pdf", "%PDF-1.4 data");
  struct Case {
    std::string data, html, prepared;
    bool attach;
    std::vector<std::string> inOrder;  // texts expected in this order in the body
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"plain text",
       "",
       "",
       false,
       {"Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\nplain text"},
       {"NextPart"}},
      {"text",
       "",
       "",
       true,
       {"Content-Type: multipart/mixed;\r\n        boundary=\"NextPart\"\r\n\r\nThis is a multi-part message in MIME "
        "format.\r\n\r\n",
        "--NextPart\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\ntext\r\n",
        "--NextPart\r\nContent-Type: application/octet-stream;\r\n        name=\"report.pdf\"\r\nContent-Transfer-"
        "Encoding: base64\r\nContent-Disposition: attachment;\r\n        filename=\"report.pdf\"\r\n\r\n"
        "JVBERi0xLjQgZGF0YQ==\r\n\r\n\r\n",
        "--NextPart--\r\n"},
       {"text/html"}},
      {"text",
       "<p>html</p>",
       "",
       false,
       {"Content-Type: multipart/alternative;", "text/plain", "text\r\n",
        "--NextPart\r\nContent-Type: text/html; charset=iso-8859-1\r\nContent-Transfer-Encoding: "
        "8bit\r\n\r\n<p>html</p>"
        "\r\n\r\n",
        "--NextPart--"},
       {"multipart/mixed"}},
      {"", "<p>html</p>", "", false, {"Content-Type: multipart/mixed;", "text/html", "--NextPart--"}, {"text/plain"}},
      {"ignored data",
       "",
       "Content-Type: text/plain\r\n\r\nprepared",
       false,
       {"Content-Type: text/plain\r\n\r\nprepared\r\n"},
       {"ignored data", "NextPart"}},
  };
  for (const auto& c : cases) {
    mail.Clear();
    SetUp();
    mail.SetData(c.data);
    mail.SetHtml(c.html);
    mail.SetMail(c.prepared);
    if (c.attach) mail.AddAttach(dir / "report.pdf");
    const std::string text = body(compose());
    std::size_t pos = 0;
    for (const auto& part : c.inOrder) {
      const auto found = text.find(part, pos);
      EXPECT_NE(found, std::string::npos) << "missing or out of order: " << part << "\nin:\n" << text;
      if (found != std::string::npos) pos = found + part.size();
    }
    for (const auto& part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << part << "\nin:\n" << text;
  }
  // A plain-text mail ends with the text itself.
  mail.Clear();
  SetUp();
  mail.SetData("last line");
  EXPECT_TRUE(compose().ends_with("\r\n\r\nlast line"));
}

TEST(Sending, RefusedMessagesAreNeverComposedOrSent) {
  TestFolder dir;
  writeFile(dir / "a.bin", "x");
  struct Case {
    std::string name;
    bool login;
    std::function<void(EMAIL&)> fill;
    std::vector<std::string> trace;
  };
  auto complete = [&](EMAIL& m) {
    m.SetFrom("s@example.com");
    m.SetSubject("S");
    m.AddTo("t@example.com");
    m.SetData("d");
  };
  const Case cases[] = {
      {"not logged in", false, complete, {"SEND", "LOGIN ERROR", "DATA ERROR"}},
      {"attachment only",
       true,
       [&](EMAIL& m) {
         complete(m);
         m.SetData("");
         m.AddAttach(dir / "a.bin");
       },
       {"SEND", "DATA ERROR"}},
      {"bad sender replaces nothing",
       true,
       [&](EMAIL& m) {
         complete(m);
         m.Clear();
         m.SetFrom("no-at-sign");
         m.SetSubject("S");
         m.AddTo("t@example.com");
         m.SetData("d");
       },
       {"SEND", "DATA ERROR"}},
      {"no recipient",
       true,
       [&](EMAIL& m) {
         complete(m);
         m.aTo.clear();
         m.AddTo("broken\r\naddress@example.com");
       },
       {"SEND", "DATA ERROR"}},
      {"missing attachment file",
       true,
       [&](EMAIL& m) {
         writeFile(dir / "gone.bin", "x");
         complete(m);
         m.AddAttach(dir / "gone.bin");
         std::filesystem::remove(dir / "gone.bin");
       },
       {"SEND", "DATA ERROR"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> trace;
    EMAIL mail(true, [&](const std::string& text) { trace.push_back(text); });
    EXPECT_EQ(trace, (std::vector<std::string>{"NEW", "CLEAR"}));
    mail.lLogin = c.login;
    c.fill(mail);
    trace.clear();
    EXPECT_FALSE(mail.Send()) << c.name;
    EXPECT_EQ(trace, c.trace) << c.name;
  }
}

TEST(Sending, AddressAndAttachmentFilters) {
  TestFolder dir;
  writeFile(dir / "there.txt", "x");
  EMAIL mail;
  mail.AddTo("a@b");
  mail.AddTo("nobody");
  mail.AddBc(" c@d ");
  mail.AddBc("");
  mail.AddAttach(dir / "there.txt");
  mail.AddAttach(dir / "missing.txt");
  mail.AddAttach(dir.path());
  EXPECT_EQ(mail.aTo, std::vector<std::string>{"a@b"});
  EXPECT_EQ(mail.aBc, std::vector<std::string>{"c@d"});
  EXPECT_EQ(mail.aAttach, std::vector<std::filesystem::path>{dir / "there.txt"});
  mail.SetFrom("first@example.com");
  mail.SetFrom("second");
  EXPECT_EQ(mail.cFrom, "first@example.com");
}

}  // namespace
}  // namespace net
