// Fixtures for the supply jobs' tests: the office tables the jobs use (tool/office_tables_test_support.h)
// and a real pyftpdlib server on 127.0.0.1 that every supplier record logs in to. For tests only.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dbf/table.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/ftp_peer.h"
#include "tests/support/missing_peer.h"
#include "tool/office_tables_test_support.h"
#include "tool/run_settings.h"

namespace tool::supply::testing {

namespace fs = std::filesystem;
using platform::dbf::Value;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using tests::support::readFile;
using tests::support::writeFile;
using tool::testing::chr;
using tool::testing::num;
using tool::testing::Row;

// The office tables with the purchase orders' states (OB1000) that the supply jobs keep.
class OfficeTablesTest : public tool::testing::OfficeTables {
 protected:
  void addOrder(long number, int state) {
    addRows("OB1000", {"OB1001", "OB1002"}, {{{"OB04", num(number)}, {"OB05", num(state)}}});
  }

  // OB05 of each order, by python3-dbf.
  std::map<long, int> states() const {
    std::map<long, int> s;
    for (const std::string& line : dump("OB1000")) {
      const size_t bar = line.find('|');
      s[std::stol(line.substr(0, bar))] = std::stoi(line.substr(bar + 1));
    }
    return s;
  }
};

// The supply jobs against a real pyftpdlib server that every supplier record logs in to.
class SupplyTest : public OfficeTablesTest {
 protected:
  static constexpr const char* kUser = "dealer";
  static constexpr const char* kPassword = "Geheim-7";

  static void SetUpTestSuite() {
    missing_ = tests::support::missingPython("pyftpdlib, dbf");
    if (missing_.empty()) {
      server_ = std::make_unique<tests::support::FtpPeer>(kUser, kPassword,
                                                          std::vector<std::string>{"ordrsp\\..\\..\\sys\\x.xml"});
    }
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    KORVAN_NEED_PEER(missing_);
    ASSERT_NE(server_->port(), 0) << server_->log();
    // Every test starts with an empty server.
    server_->clear({"to_sharp", "fr_sharp", "ring", "hostile"});
    OfficeTablesTest::SetUp();
    makeOfficeTables();
    job("013");
  }

  static fs::path root() { return server_->root(); }
  static std::string host() { return server_->host(); }

  // The supplier records and empty order tables; orders come from the tests.
  void makeOfficeTables() {
    const std::string h = host();
    makeTable(
        "OS1000", {{"OS05", 'C', 1}, {"OS06", 'C', 40}, {"OS08", 'C', 20}, {"OS09", 'C', 20}, {"OS10", 'C', 20}}, {},
        {{{"OS05", chr("A")}, {"OS06", chr(h)}, {"OS08", chr(kUser)}, {"OS09", chr(kPassword)}, {"OS10", chr("4711")}},
         {{"OS05", chr("S")}, {"OS06", chr(h)}, {"OS08", chr(kUser)}, {"OS09", chr(kPassword)}, {"OS10", chr("0815")}},
         {{"OS05", chr("B")}, {"OS06", chr(h)}, {"OS08", chr(kUser)}, {"OS09", chr(kPassword)}, {"OS10", chr("ring")}},
         {{"OS05", chr("R")}, {"OS06", chr(h)}, {"OS08", chr(kUser)}, {"OS09", chr(kPassword)}, {"OS10", chr("")}}});
    makeTable("OB1000", {{"OB04", 'N', 7}, {"OB05", 'N', 1}}, {{"OB1001", "OB04"}, {"OB1002", "OB04"}}, {});
    makeTable("OL1000",
              {{"OL00", 'C', 15},
               {"OL01", 'D', 8},
               {"OL04", 'C', 10},
               {"OL05", 'C', 20},
               {"OL06", 'D', 8},
               {"OL07", 'C', 20},
               {"OL08", 'N', 10, 2},
               {"OL09", 'N', 10, 2}},
              {{"OL1001", "OL04"}}, {});
  }

  static inline std::unique_ptr<tests::support::FtpPeer> server_;
  static inline std::string missing_;
};

}  // namespace tool::supply::testing
