#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

#include "platform/inet/base64.h"
#include "platform/inet/form_encode.h"
#include "platform/inet/hex.h"
#include "platform/inet/trace.h"
#include "platform/inet/url.h"

namespace platform::inet {
namespace {

std::string opensslBase64(const std::string& data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

TEST(Base64, MatchesOpenSslForEverySizeAndByte) {
  std::mt19937 rng(7);
  for (std::size_t size = 0; size < 300; ++size) {
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    const std::string expected = opensslBase64(data);
    ASSERT_EQ(base64Encode(data), expected) << "size " << size;
    ASSERT_EQ(base64Decode(expected), data) << "size " << size;
  }
}

TEST(Base64, AttachmentLinesAre72CharactersEachEndedByCrLf) {
  std::mt19937 rng(11);
  for (std::size_t size : {0u, 1u, 53u, 54u, 55u, 108u, 1000u, 100000u}) {
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    const std::string text = base64Encode(data, 72);
    std::string joined;
    std::size_t pos = 0;
    while (pos < text.size()) {
      const auto end = text.find("\r\n", pos);
      ASSERT_NE(end, std::string::npos) << "last line without CR LF, size " << size;
      const std::size_t length = end - pos;
      const bool last = end + 2 == text.size();
      if (last) {
        EXPECT_GT(length, 0u);
        EXPECT_LE(length, 72u);
      } else {
        EXPECT_EQ(length, 72u);
      }
      joined.append(text, pos, length);
      pos = end + 2;
    }
    EXPECT_EQ(joined, opensslBase64(data));
    EXPECT_EQ(base64Decode(text), data);
  }
}

TEST(Base64, DecodeRefusesForeignCharacters) {
  EXPECT_FALSE(base64Decode("YW*j"));
  EXPECT_FALSE(base64Decode("YQ==YQ=="));
  EXPECT_EQ(base64Decode("YW Jj\r\n"), "abc");
}

TEST(FormEncoding, Cases) {
  const std::pair<std::string, std::string> cases[] = {
      {"x y", "x+y"},
      {"a&b=c", "a%26b%3Dc"},
      {"Gr\xFC\xDF"
       "e",
       "Gr%FC%DFe"},
      {"-_.*AZaz09", "-_.*AZaz09"},
      {"100%+/?", "100%25%2B%2F%3F"},
      {std::string("\0\n", 2), "%00%0A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(urlEncode(in), out) << in;
}

TEST(UrlParse, Cases) {
  struct Case {
    std::string text, proto, server;
    int port;
    std::string path, file, query, user, password, queryPath;
  };
  const Case cases[] = {
      {"http://www.example.com/a/b/c.html?x=1&y=2", "http", "www.example.com", 0, "/a/b/", "c.html", "x=1&y=2", "", "",
       "/a/b/c.html?x=1&y=2"},
      {"https://user:pw@host:8443/shop/list", "https", "host", 8443, "/shop/", "list", "", "user", "pw", "/shop/list"},
      {"http://host", "http", "host", 0, "", "", "", "", "", "/"},
      {"http://host?q=1", "http", "host", 0, "", "", "q=1", "", "", "/?q=1"},
      {"mail.example.com", "", "mail.example.com", 0, "", "", "", "", "", "/"},
      {"127.0.0.1:2525", "", "127.0.0.1", 2525, "", "", "", "", "", "/"},
      {"smtp://me@example.com:secret@mx:25/a@b.c,d@e.f", "smtp", "mx", 25, "/", "a@b.c,d@e.f", "", "me@example.com",
       "secret", "/a@b.c,d@e.f"},
      {"[::1]:8080", "", "::1", 8080, "", "", "", "", "", "/"},
      {"host:notaport", "", "host", 0, "", "", "", "", "", "/"},
  };
  for (const auto& c : cases) {
    const Url u = Url::parse(c.text);
    EXPECT_EQ(u.protocol, c.proto) << c.text;
    EXPECT_EQ(u.host, c.server) << c.text;
    EXPECT_EQ(u.port, c.port) << c.text;
    EXPECT_EQ(u.folder, c.path) << c.text;
    EXPECT_EQ(u.file, c.file) << c.text;
    EXPECT_EQ(u.query, c.query) << c.text;
    EXPECT_EQ(u.userId, c.user) << c.text;
    EXPECT_EQ(u.password, c.password) << c.text;
    EXPECT_EQ(u.queryPath(), c.queryPath) << c.text;
  }
}

TEST(UrlParse, MaskedFormNeverCarriesThePassword) {
  const Url u = Url::parse("https://user:topsecret@host:8443/x?y=1");
  EXPECT_EQ(u.masked(), "https://user:***@host:8443/x?y=1");
}

TEST(HexConversions, Cases) {
  EXPECT_EQ(HB_NLTOHX(9), "9");
  EXPECT_EQ(HB_NLTOHX(255), "FF");
  EXPECT_EQ(HB_NLTOHX(228), "E4");
  EXPECT_EQ(HB_NLTOHX(0), "0");
  EXPECT_EQ(HB_NLTOHX(-1), "FFFFFFFF");
  EXPECT_EQ(HB_NLTOHX(), "");
  EXPECT_EQ(HB_NLTOHX8(255), "000000FF");
  EXPECT_EQ(HB_NLTOHX8(-2), "FFFFFFFE");
  EXPECT_EQ(HB_HXTONL("FF"), 255);
  EXPECT_EQ(HB_HXTONL("e4"), 228);
  EXPECT_EQ(HB_HXTONL(), 0);
}

TEST(TraceMasking, CredentialsAreTakenOut) {
  const std::pair<std::string, std::string> cases[] = {
      {"PASS hunter2\r\n", "PASS ***\r\n"},
      {"AUTH PLAIN AHVzZXIAcHc=\r\n", "AUTH PLAIN ***\r\n"},
      {"GET / HTTP/1.1\r\nHost: h\r\nauthorization: Basic dTpw\r\nCookie: a=1\r\n\r\n",
       "GET / HTTP/1.1\r\nHost: h\r\nauthorization: ***\r\nCookie: ***\r\n\r\n"},
      {"HTTP/1.1 200 OK\r\nSet-Cookie: session=abc; path=/\r\n", "HTTP/1.1 200 OK\r\nSet-Cookie: ***\r\n"},
      {"MAIL FROM: <a@b>\r\n", "MAIL FROM: <a@b>\r\n"},
      {"USER someone\r\n", "USER someone\r\n"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(maskSecrets(in), out);
}

}  // namespace
}  // namespace platform::inet
