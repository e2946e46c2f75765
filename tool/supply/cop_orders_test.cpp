// Job "029": the real telmic sends platform order files to an HTTPS gateway on 127.0.0.1
// (tests/peers/order_gateway.py, with a certificate made for the test); states and the queue are read
// back with python3-dbf, the archive with unzip.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/file/file.h"
#include "platform/path/path.h"
#include "tests/support/certificate.h"
#include "tool/notices.h"
#include "tool/supply/supply.h"
#include "tool/supply/supply_test_support.h"

namespace tool::supply::testing {
namespace {

class CopOrders : public OfficeTablesTest {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<tests::support::TestFolder>();
    missing_ = tests::support::missingPython("dbf");
    if (missing_.empty() && !tests::support::haveProgram("unzip")) missing_ = "unzip";
    if (missing_.empty() && !tests::support::makeCertificate(dir_->path())) {
      missing_ = "the openssl program for the gateway's certificate";
    }
    if (missing_.empty()) {
      gateway_.reset(new tests::support::PeerProcess(
          tests::support::startPythonPeer("order_gateway.py", *dir_ / "gateway",
                                          {"--tls-cert", dir_->file("cert.pem"), "--tls-key", dir_->file("key.pem")})));
    }
  }
  static void TearDownTestSuite() {
    gateway_.reset();
    dir_.reset();
  }

  void SetUp() override {
    KORVAN_NEED_PEER(missing_);
    ASSERT_GT(gateway_->port(), 0) << gateway_->log();
    fs::remove_all(gateway() / "requests");
    fs::remove_all(gateway() / "replies");
    fs::create_directories(gateway() / "replies");
    trust_.emplace(dir_->file("cert.pem"));
    OfficeTablesTest::SetUp();
    makeTable("OS1000", {{"OS05", 'C', 1}}, {}, {{{"OS05", chr("A")}}});
    makeTable("OB1000", {{"OB04", 'N', 7}, {"OB05", 'N', 1}}, {{"OB1001", "OB04"}, {"OB1002", "OB04"}}, {});
    makeTable("IM1322", {{"IM00", 'N', 10}, {"IM01", 'C', 40}}, {{"IM1326", "IM00"}},
              {{{"IM00", num(17)}, {"IM01", chr("Papier Schmidt")}}, {{"IM00", num(23)}, {"IM01", chr("Toner Lenz")}}});
    inst.setIni("[COP]\r\nHOST=127.0.0.1:" + std::to_string(gateway_->port()) + "\r\n");
  }

  static fs::path gateway() { return *dir_ / "gateway"; }

  // A platform order as the office application writes it: the user number leads the order id.
  static std::string order(const std::string& id, const std::string& supplier) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<ORDER>\r\n  <order_id>" + id +
           "</order_id>\r\n\t<supplier_id>" + supplier +
           "</supplier_id>\r\n  <item>Kopierpapier A4 f\x81r B\x81ro</item>\r\n</ORDER>\r\n";
  }
  static void reply(const std::string& id, const std::string& body) { writeFile(gateway() / "replies" / id, body); }

  // The requests the gateway took, in order.
  static std::vector<std::string> requests() {
    std::vector<std::pair<int, std::string>> found;
    if (fs::exists(gateway() / "requests")) {
      for (const auto& e : fs::directory_iterator(gateway() / "requests")) {
        const std::string name = e.path().filename().string();
        if (name.find('.') == std::string::npos) found.emplace_back(std::stoi(name), readFile(e.path()));
      }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& [n, text] : found) out.push_back(std::move(text));
    return out;
  }

  std::string archive() const { return platform::path::resolveExisting(zip("datacopo.zip")).value_or("<none>"); }
  std::vector<std::string> archived() const {
    return tests::support::splitLines(tests::support::outputOf({"unzip", "-Z1", archive()}));
  }
  std::string archivedFile(const std::string& name) const {
    return tests::support::outputOf({"unzip", "-p", archive(), name});
  }
  std::string notice(const std::string& user) const {
    const auto found = platform::path::resolveExisting(inst.dat1() + "/INDEX/xx1" + user + ".ntx");
    return found ? readFile(*found) : std::string("<none>");
  }
  std::vector<std::string> resultLines() const { return tool::testing::logTexts(inst.resultLog()); }

  std::optional<tests::support::TrustOnly> trust_;
  static inline std::unique_ptr<tests::support::TestFolder> dir_;
  static inline std::unique_ptr<tests::support::PeerProcess> gateway_;
  static inline std::string missing_;
};

TEST_F(CopOrders, SendsEachOrderAndRecordsTheGatewaysAnswer) {
  for (const auto& [number, state] :
       std::vector<std::pair<long, int>>{{101, 1}, {-815, 2}, {102, 1}, {103, 1}, {104, 1}, {106, 1}}) {
    addOrder(number, state);
  }
  const std::string accepted = order("0010000101", "17");
  writeFile(tmp("A0000101.COP"), accepted);
  writeFile(tmp("B0000815.COP"), order("0020000815", "17"));
  writeFile(tmp("C0000102.COP"), order("0030000102", "99"));  // no such platform supplier
  writeFile(tmp("D0000103.COP"), order("0040000103", "23"));
  writeFile(tmp("E0000104.COP"), order("0050000104", "17"));
  writeFile(tmp("F0000106.cop"), "<ORDER>\r\n<order_id>0060000106</order_id>\r\n</ORDER>\r\n");
  // A refusal in UTF-8, an empty reply.
  reply("0020000815",
        "<msg id=\"12\">Lieferant liefert nicht: Gr\xC3\xB6\xC3\x9F"
        "e A5</msg>");
  reply("0040000103", "");
  {
    // Another program holds order 104: its new state waits in the queue.
    auto ob = platform::dbf::Table::open(daten("OB1000"), {});
    ob->setIndexes({inst.dat1() + "/INDEX/OB1001.NTX"});
    ASSERT_TRUE(ob->seek(Value::numeric(104)));
    ASSERT_TRUE(ob->rlock());
    ASSERT_EQ(inst.run({"029"}), 0);
  }

  EXPECT_THAT(resultLines(),
              UnorderedElementsAre(
                  "Online Bestellung A0000101.COP - Cop17 OK", "Online Bestellung B0000815.COP - Cop17 ERROR",
                  "Online Bestellung C0000102.COP - Cop99 ERROR", "Online Bestellung D0000103.COP - Cop23 ERROR",
                  "Online Bestellung E0000104.COP - Cop17 OK", "Online Bestellung F0000106.cop - Cop ERROR"));
  EXPECT_THAT(inst.trace(), Contains(HasSubstr("BESTELLFORMAT NICHT ERKANNT C0000102.COP")));
  EXPECT_THAT(inst.trace(), Contains(HasSubstr("BESTELLFORMAT NICHT ERKANNT F0000106.cop")));
  EXPECT_EQ(states(), (std::map<long, int>{{101, 4}, {-815, 0}, {102, 0}, {103, 0}, {104, 1}, {106, 0}}));
  EXPECT_THAT(dump("OB0000"), ElementsAre("104|1|4"));

  // What went out: four live orders, each file's bytes as the body of a form POST.
  const std::vector<std::string> sent = requests();
  ASSERT_EQ(sent.size(), 4u);
  for (const std::string& request : sent) {
    EXPECT_TRUE(request.starts_with("POST /cop-os/OrderGate HTTP/1.1\r\n")) << request;
    EXPECT_THAT(request, HasSubstr("\nContent-Type: application/x-www-form-urlencoded\n"));
  }
  // The peer keeps the header block as Python parsed it, lines ended by LF.
  EXPECT_TRUE(sent[0].ends_with("\n\n" + accepted)) << sent[0];

  // The refusal is the user's notice, in the system's code page; nobody else is told.
  EXPECT_EQ(notice("002"),
            "\r\n<msg id=\"12\">Lieferant liefert nicht: Gr\x94\xE1"
            "e A5</msg>\r\n");
  for (const char* user : {"001", "003", "004", "005"}) EXPECT_EQ(notice(user), "<none>") << user;

  EXPECT_THAT(archived(), ElementsAre("A0000101.COP", "A0000101.LOG", "B0000815.COP", "B0000815.LOG", "D0000103.COP",
                                      "E0000104.COP", "E0000104.LOG"));
  EXPECT_EQ(archivedFile("A0000101.COP"), accepted);
  EXPECT_EQ(archivedFile("A0000101.LOG"), "<msg id=\"0\">Bestellung angenommen</msg>");
  EXPECT_THAT(platform::path::listFiles(inst.data() + "/tmp", "*.*"), IsEmpty());
}

// The gateway cannot be reached, or not safely: the job ends with a run-time error and the order
// waits in the folder; the next run that reaches the gateway sends it.
TEST_F(CopOrders, AnOrderThatCannotBeSentStaysForTheNextRun) {
  addOrder(201, 1);
  const std::string content = order("0070000201", "17");
  struct Failure {
    const char* name;
    std::function<void()> cause;
    std::function<void()> cure;
  };
  const std::string goodIni = readFile(inst.ini());
  const std::vector<Failure> failures = {
      {"connection closed without a reply", [] { reply("0070000201", "!close"); },
       [] { fs::remove(gateway() / "replies" / "0070000201"); }},
      // A reply beyond what a gateway answers is no reply, not the machine's memory.
      {"reply without end", [] { reply("0070000201", "!endless"); },
       [] { fs::remove(gateway() / "replies" / "0070000201"); }},
      {"certificate not trusted", [this] { trust_.emplace("/nonexistent.pem"); },
       [this] { trust_.emplace(dir_->file("cert.pem")); }},
      {"no gateway host set", [this] { inst.setIni("[COP]\r\nHOST=\r\n"); }, [&] { inst.setIni(goodIni); }},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    writeFile(tmp("G0000201.COP"), content);
    fs::remove(inst.resultLog());
    f.cause();
    EXPECT_NE(inst.run({"029"}), 0);
    EXPECT_EQ(readFile(tmp("G0000201.COP")), content);
    EXPECT_FALSE(fs::exists(tmp("G0000201.LOG")));
    EXPECT_EQ(states(), (std::map<long, int>{{201, 1}}));
    EXPECT_THAT(readFile(inst.resultLog()), HasSubstr("Desc: XMLHTTP POST https://"));
    EXPECT_THAT(readFile(inst.resultLog()), Not(HasSubstr("Online Bestellung")));
    f.cure();
  }
  const size_t before = requests().size();
  ASSERT_EQ(inst.run({"029"}), 0);
  EXPECT_THAT(resultLines(), Contains("Online Bestellung G0000201.COP - Cop17 OK"));
  EXPECT_EQ(states(), (std::map<long, int>{{201, 4}}));
  EXPECT_FALSE(fs::exists(tmp("G0000201.COP")));
  ASSERT_EQ(requests().size(), before + 1);
  EXPECT_TRUE(requests().back().ends_with(content));
}

// A file whose writer still has it open is not read: half an order must not go out.
TEST_F(CopOrders, AnOrderStillBeingWrittenWaits) {
  addOrder(301, 1);
  const std::string content = order("0080000301", "17");
  {
    platform::file::Fd writer = platform::file::openFile(tmp("H0000301.COP"), O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_TRUE(writer.valid());
    ASSERT_TRUE(platform::file::writeAll(writer.get(), content.substr(0, 40)));
    ASSERT_EQ(inst.run({"029"}), 0);
    EXPECT_THAT(requests(), IsEmpty());
    EXPECT_THAT(inst.trace(), Contains(HasSubstr("ERROR FILE")));
    EXPECT_EQ(states(), (std::map<long, int>{{301, 1}}));
    ASSERT_TRUE(platform::file::writeAll(writer.get(), content.substr(40)));
  }
  ASSERT_EQ(inst.run({"029"}), 0);
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_TRUE(requests()[0].ends_with(content));
  EXPECT_EQ(states(), (std::map<long, int>{{301, 4}}));
  EXPECT_FALSE(fs::exists(tmp("H0000301.COP")));
}

// The function on its own sends test orders to the test gate.
TEST_F(CopOrders, TestOrdersGoToTheTestGate) {
  addOrder(401, 1);
  writeFile(tmp("K0000401.COP"), order("0090000401", "23"));
  job("029");
  EXPECT_FALSE(COPSAVE(false));
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_TRUE(requests()[0].starts_with("POST /cop-os/TestGate HTTP/1.1\r\n"));
  EXPECT_EQ(states(), (std::map<long, int>{{401, 4}}));
}

}  // namespace
}  // namespace tool::supply::testing
