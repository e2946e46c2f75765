#include "net/tipclient_http.h"

#include <gtest/gtest.h>

#include "tests/support/certificate.h"
#include "tests/support/files.h"
#include "tests/support/mail_reader.h"
#include "tests/support/peer.h"
#include "tests/support/test_folder.h"

namespace net {
namespace {

using namespace tests::support;

std::string pattern(std::size_t n) {
  std::string data(n, '\0');
  for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<char>((i * 7 + 3) % 251);
  return data;
}

struct Web : TIPCLIENTHTTP {
  explicit Web(const std::string& url) : TIPCLIENTHTTP(url) {
    cUserAgent = "Client (MSIE 6.0)";
    nConnTimeout = 5000;
  }
};

// Without a port in the URL, "https" goes to 443 and anything else to 80.
TEST(HttpClient, DefaultPortFollowsTheScheme) {
  EXPECT_EQ(TIPCLIENTHTTP("https://shop.example/preise.csv").defaultPort, 443);
  EXPECT_EQ(TIPCLIENTHTTP("HTTPS://shop.example/").defaultPort, 443);
  EXPECT_EQ(TIPCLIENTHTTP("http://shop.example/preise.csv").defaultPort, 80);
}

class Http : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TestFolder;
    server_ = new PeerProcess(startPythonPeer("http_server.py", *dir_ / "web"));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete dir_;
  }
  void SetUp() override { ASSERT_GT(server_->port(), 0) << server_->log(); }

  static std::string url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server_->port()) + path;
  }
  static Web client(const std::string& path) { return Web(url(path)); }
  static std::string requests() { return readFile(*dir_ / "web/requests.log"); }

  static inline TestFolder* dir_ = nullptr;
  static inline PeerProcess* server_ = nullptr;
};

TEST_F(Http, BodiesByLengthChunksAndConnectionEnd) {
  struct Case {
    std::string path, body;
    bool chunked;
  };
  const Case cases[] = {
      {"/length", "hello", false},      {"/chunked", "abcde", true},
      {"/close", "closed body", false}, {"/big?n=3000000", pattern(3000000), false},
      {"/headers", "ok", false},
  };
  for (const auto& c : cases) {
    auto http = client(c.path);
    ASSERT_TRUE(http.Open()) << c.path;
    const auto body = http.ReadAll();
    ASSERT_TRUE(body) << c.path;
    EXPECT_EQ(body->size(), c.body.size()) << c.path;
    EXPECT_TRUE(*body == c.body) << c.path;
    EXPECT_EQ(http.nReplyCode, 200) << c.path;
    EXPECT_EQ(http.cReplyDescr, "OK") << c.path;
    EXPECT_EQ(http.bChunked, c.chunked) << c.path;
    EXPECT_EQ(http.ReadAll(), std::nullopt) << "after the end " << c.path;
    http.Close();
  }
  auto chunked = client("/chunked");
  ASSERT_TRUE(chunked.Open());
  ASSERT_TRUE(chunked.ReadAll());
  ASSERT_TRUE(chunked.hHeaders.find("x-trailer"));
  EXPECT_EQ(*chunked.hHeaders.find("X-Trailer"), "done");
  auto headers = client("/headers");
  ASSERT_TRUE(headers.Open());
  ASSERT_TRUE(headers.ReadAll());
  ASSERT_TRUE(headers.hHeaders.find("Content-Security-Policy"));
  EXPECT_EQ(headers.hHeaders.find("Content-Security-Policy")->size(), 8000u);
  EXPECT_EQ(*headers.hHeaders.find("x-field-39"), std::string(100, 'v'));
}

TEST_F(Http, ReadingInPiecesGivesTheSameBody) {
  for (const std::string path : {"/big?n=250000", "/chunked", "/close"}) {
    auto whole = client(path);
    ASSERT_TRUE(whole.Open());
    const auto expected = whole.ReadAll();
    ASSERT_TRUE(expected);
    auto http = client(path);
    ASSERT_TRUE(http.Open());
    std::string body;
    while (auto piece = http.Read(4093)) {
      EXPECT_LE(piece->size(), 4093u);
      body += *piece;
    }
    EXPECT_TRUE(body == *expected) << path;
  }
}

TEST_F(Http, GetThenReadAllSendsOneRequest) {
  auto http = client("/length?one=1");
  ASSERT_TRUE(http.Open());
  ASSERT_TRUE(http.Get());
  EXPECT_EQ(http.ReadAll(), "hello");
  std::size_t count = 0;
  const std::string log = requests();
  for (std::size_t pos = 0; (pos = log.find("GET /length?one=1 ", pos)) != std::string::npos; ++pos) ++count;
  EXPECT_EQ(count, 1u);
}

TEST_F(Http, RequestHeadLines) {
  struct Case {
    bool basic, close;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {false,
       false,
       {"GET /echo?x=1&y=a+b HTTP/1.1", "Host: 127.0.0.1", "User-agent: Client (MSIE 6.0)", "X-Extra: 1"}},
      {true,
       true,
       {"GET /echo?x=1&y=a+b HTTP/1.1", "Host: 127.0.0.1", "User-agent: Client (MSIE 6.0)", "Connection: close",
        "Authorization: Basic d2ViOnMzY3JldA==", "X-Extra: 1"}},
  };
  for (const auto& c : cases) {
    TIPCLIENTHTTP http("http://web:s3cret@127.0.0.1:" + std::to_string(server_->port()) + "/echo?x=1&y=a+b");
    http.cUserAgent = "Client (MSIE 6.0)";
    http.hFields.set("X-Extra", "1");
    http.connectionClose = c.close;
    if (c.basic) http.UseBasicAuth();
    ASSERT_TRUE(http.Open());
    const auto body = http.ReadAll();
    ASSERT_TRUE(body);
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < body->size()) {
      auto end = body->find('\n', pos);
      if (end == std::string::npos) end = body->size();
      std::string line = body->substr(pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
      pos = end + 1;
    }
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(Http, BasicAuthorisationAndItsAbsenceFromTheTrace) {
  TestFolder traces;
  {
    auto http = client("/auth");
    ASSERT_TRUE(http.Open());
    EXPECT_EQ(http.ReadAll(), "denied");
    EXPECT_EQ(http.nReplyCode, 401);
  }
  {
    TIPCLIENTHTTP http("http://web:s3cret@127.0.0.1:" + std::to_string(server_->port()) + "/auth", true, traces.path());
    http.UseBasicAuth();
    ASSERT_TRUE(http.Open());
    EXPECT_EQ(http.ReadAll(), "user web");
    EXPECT_EQ(http.nReplyCode, 200);
  }
  const std::string trace = readFile(traces / "http.log");
  EXPECT_NE(trace.find("GET /auth HTTP/1.1"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Authorization: ***"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("d2ViOnMzY3JldA=="), std::string::npos);
  EXPECT_EQ(trace.find("s3cret"), std::string::npos);
}

TEST_F(Http, FormPost) {
  auto http = client("/echo");
  ASSERT_TRUE(http.Open());
  ASSERT_TRUE(http.Post(TIPCLIENTHTTP::Pairs{{" a ", "x y"}, {"b", "1"}, {"c&d", "\xE4=%"}}));
  const auto body = http.ReadAll();
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->starts_with("POST /echo HTTP/1.1\n")) << *body;
  EXPECT_NE(body->find("Content-Type: application/x-www-form-urlencoded"), std::string::npos) << *body;
  EXPECT_NE(body->find("Content-Length: 25"), std::string::npos) << *body;
  EXPECT_TRUE(body->ends_with("\na=x+y&b=1&c%26d=%E4%3D%25")) << *body;
}

TEST_F(Http, MultipartUploadArrivesWhole) {
  TestFolder files;
  const std::string pdf = pattern(70001);
  writeFile(files / "order.pdf", pdf);
  writeFile(files / "list.htm", "<p>x</p>");
  auto http = client("/upload");
  http.Attach("file1", files / "order.pdf", "application/pdf");
  http.Attach("file2", files / "list.htm", "");
  ASSERT_TRUE(http.Open());
  const std::string boundary = http.Boundary(2);
  EXPECT_EQ(boundary.size(), 38u);
  EXPECT_EQ(boundary.find_first_not_of('-'), 27u);
  EXPECT_EQ(boundary.find_first_not_of("012345678", 27), std::string::npos);
  EXPECT_EQ(http.Boundary(0), "--" + boundary);
  EXPECT_EQ(http.Boundary(1), "--" + boundary + "--");
  ASSERT_TRUE(http.PostMultiPart(TIPCLIENTHTTP::Pairs{{"customer", "Meier Co"}}));
  EXPECT_EQ(http.ReadAll(), "customer|-|text/plain|" + sha256("Meier+Co") +
                                "|8\n"
                                "file1|order.pdf|application/pdf|" +
                                sha256(pdf) + "|70001\nfile2|list.htm|text/html|" + sha256("<p>x</p>") + "|8\n");
  // A file that cannot be read fails the upload before anything is sent.
  auto missing = client("/upload");
  missing.Attach("f", files / "gone.pdf", "application/pdf");
  ASSERT_TRUE(missing.Open());
  EXPECT_FALSE(missing.PostMultiPart(TIPCLIENTHTTP::Pairs{}));
  EXPECT_FALSE(missing.initialized);
}

TEST_F(Http, StatusLinesRedirectsAndWrittenFiles) {
  auto redirect = client("/redirect");
  ASSERT_TRUE(redirect.Open());
  EXPECT_EQ(redirect.ReadAll(), "moved");
  EXPECT_EQ(redirect.nReplyCode, 302);
  ASSERT_TRUE(redirect.hHeaders.find("location"));
  EXPECT_EQ(*redirect.hHeaders.find("location"), "/length");

  auto missing = client("/nothing");
  ASSERT_TRUE(missing.Open());
  EXPECT_TRUE(missing.Get());
  EXPECT_EQ(missing.nReplyCode, 404);
  EXPECT_EQ(missing.cReplyDescr, "Not Found");
  EXPECT_EQ(missing.nVersion, 1);
  EXPECT_EQ(missing.nSubversion, 1);

  TestFolder out;
  auto download = client("/big?n=123457");
  ASSERT_TRUE(download.Open());
  ASSERT_TRUE(download.WriteAll(out / "list.csv"));
  EXPECT_TRUE(readFile(out / "list.csv") == pattern(123457));
}

TEST_F(Http, CookiesGoBackToTheirPathOnly) {
  auto http = client("/cookie");
  ASSERT_TRUE(http.Open());
  ASSERT_EQ(http.ReadAll(), "set");
  EXPECT_EQ(http.hCookies["127.0.0.1"]["/shop"]["id"], "42");
  struct Case {
    std::string path, cookie;
  };
  const Case cases[] = {
      {"/shop/list", "id=42; tok=YWJj=="},
      {"/shop", "id=42; tok=YWJj=="},
      {"/other", "tok=YWJj=="},
      {"/shopping", "tok=YWJj=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http.GetCookies("127.0.0.1", c.path), c.cookie) << c.path;
    http.Close();
    ASSERT_TRUE(http.Open(url(c.path)));
    EXPECT_EQ(http.Get(), true);
    EXPECT_EQ(http.ReadAll(), c.cookie) << c.path;
  }
}

TEST(HttpCookies, StoreAndSelect) {
  TIPCLIENTHTTP http("http://www.shop.test/a/b");
  http.SetCookie("plain=1");
  http.SetCookie("spaced = two ; Path = /a ; HttpOnly; Secure");
  http.SetCookie("wide=3; domain=.shop.test; path=/");
  http.SetCookie("noValue");
  http.SetCookie("=nameless");
  http.SetCookie("plain=replaced");
  EXPECT_EQ(http.hCookies["www.shop.test"]["/a/"]["plain"], "replaced");
  EXPECT_EQ(http.hCookies["www.shop.test"]["/a"]["spaced"], "two");
  EXPECT_EQ(http.hCookies[".shop.test"]["/"]["wide"], "3");
  EXPECT_EQ(http.GetCookies(), "plain=replaced; spaced=two");
  EXPECT_EQ(http.GetCookies("WWW.SHOP.TEST", "/a/x"), "plain=replaced; spaced=two");
  EXPECT_EQ(http.GetCookies(".shop.test", "/"), "wide=3");
  EXPECT_EQ(http.GetCookies("", "/"), "");
  EXPECT_EQ(http.GetCookies("other.test", "/a/b"), "");
}

TEST(Https, CertificateOfTheServerIsChecked) {
  TestFolder dir;
  ASSERT_TRUE(makeCertificate(dir.path()));
  PeerProcess server = startPythonPeer("http_server.py", dir / "web",
                                       {"--tls-cert", dir.file("cert.pem"), "--tls-key", dir.file("key.pem")});
  ASSERT_GT(server.port(), 0) << server.log();
  const std::string base = "https://127.0.0.1:" + std::to_string(server.port());
  {
    TrustOnly trust(dir / "cert.pem");
    TIPCLIENTHTTP http(base + "/big?n=200000");
    http.nConnTimeout = 5000;
    ASSERT_TRUE(http.Open()) << http.errorText();
    const auto body = http.ReadAll();
    ASSERT_TRUE(body);
    EXPECT_TRUE(*body == pattern(200000));
  }
  {
    TrustOnly trust("/nonexistent.pem");
    TIPCLIENTHTTP http(base + "/length");
    EXPECT_FALSE(http.Open());
    EXPECT_EQ(http.ReadAll(), std::nullopt);
  }
}

}  // namespace
}  // namespace net
