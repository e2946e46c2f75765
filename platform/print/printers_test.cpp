#include "platform/print/printers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "tests/support/spooler.h"

namespace platform::print {
namespace {

using tests::support::TestSpooler;

// The spooler library keeps its server per thread: each look runs in a fresh thread.
std::vector<std::string> listOn(const std::string& server) {
  std::vector<std::string> names;
  std::thread([&] {
    ::setenv("CUPS_SERVER", server.c_str(), 1);
    names = listPrinters();
  }).join();
  return names;
}

TEST(Printers, ListsTheQueuesOfTheSpooler) {
  TestSpooler spooler;
  ASSERT_TRUE(spooler.ready());
  ASSERT_TRUE(spooler.addQueue("Office_Laser", "Office Laser"));
  ASSERT_TRUE(spooler.addQueue("Etiketten"));
  EXPECT_EQ(listOn(spooler.server()), (std::vector<std::string>{"Etiketten", "Office_Laser"}));
}

TEST(Printers, NoneWhenNoSpoolerAnswers) {
  const tests::support::TestFolder folder;
  EXPECT_TRUE(listOn(folder.file("cups.sock")).empty());
  // A spooler without queues answers with none as well.
  TestSpooler spooler;
  ASSERT_TRUE(spooler.ready());
  EXPECT_TRUE(listOn(spooler.server()).empty());
}

}  // namespace
}  // namespace platform::print
