// Fixtures for the lookups' tests: the office tables and installation of the shop tests, the programs'
// clock standing at a chosen time, and the recorded web pages served by tests/peers/lookup_pages.py.
// For tests only.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/clock.h"
#include "tests/support/missing_peer.h"
#include "tests/support/peer.h"
#include "tests/support/test_folder.h"
#include "tool/shops/shops_test_support.h"

namespace tool::lookups::testing {

using namespace tests::support;
using tool::shops::testing::IndexDef;

class LookupTest : public tool::shops::testing::ShopTest {
 protected:
  static void SetUpTestSuite() {
    tests::support::processClockFile();
    dir_ = new TestFolder;
    web_ = new PeerProcess(startPythonPeer("lookup_pages.py", *dir_ / "web"));
  }
  static void TearDownTestSuite() {
    delete web_;
    web_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    KORVAN_NEED_PEER(missingPython("dbf"));
    ASSERT_GT(web_->port(), 0) << web_->log();
    std::filesystem::remove_all(pages());
    std::filesystem::create_directories(pages());
    std::filesystem::remove(*dir_ / "web/requests.log");
    setProcessClock("2026-06-10 10:00:00", 0);
  }

  static std::string webHost() { return "127.0.0.1:" + std::to_string(web_->port()); }
  static std::filesystem::path pages() { return *dir_ / "web/pages"; }
  static void page(const std::string& name, const std::string& content) { writeFile(pages() / name, content); }
  static std::string requests() {
    const std::filesystem::path log = *dir_ / "web/requests.log";
    return std::filesystem::exists(log) ? readFile(log) : std::string();
  }

  static inline TestFolder* dir_ = nullptr;
  static inline PeerProcess* web_ = nullptr;
};

}  // namespace tool::lookups::testing
