// The queues kept between documents, against a real spooler: a queue found by its name or by its
// description is the same queue again while it is configured as before, whether it takes jobs is
// asked at every use, a reconfigured queue is read anew, a queue that is gone is not found, and the
// printer list is kept until it is forgotten.
#include "platform/print/queue_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "tests/support/spooler.h"
#include "tests/support/wait.h"

namespace platform::print {
namespace {

TEST(QueueCache, KeepsAQueueWhileItIsConfiguredAsBefore) {
  tests::support::TestSpooler spooler;
  ASSERT_TRUE(spooler.ready());
  ASSERT_TRUE(spooler.addPdfQueue("Lager", "Drucker im Lager"));
  // The spooler library keeps its server per thread.
  std::thread([&] {
    ::setenv("CUPS_SERVER", spooler.server().c_str(), 1);
    QueueCache cache;
    const std::shared_ptr<PrintQueue> byName = cache.open("Lager");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(cache.open("Lager"), byName);
    const std::shared_ptr<PrintQueue> byDescription = cache.open("Drucker im Lager");
    ASSERT_NE(byDescription, nullptr);
    EXPECT_EQ(byDescription->name(), "Lager");
    EXPECT_EQ(cache.open("Drucker im Lager"), byDescription);
    EXPECT_EQ(cache.open("Nirgends"), nullptr);

    // Whether it takes jobs is asked at every use.
    ASSERT_EQ(spooler.admin("/usr/sbin/cupsreject", {"Lager"}), 0);
    EXPECT_EQ(cache.open("Lager")->accepting(), "printer Lager does not accept jobs");
    ASSERT_EQ(spooler.admin("/usr/sbin/cupsaccept", {"Lager"}), 0);
    EXPECT_EQ(cache.open("Lager")->accepting(), "");
    // ... but once only while one printer is being opened: a second look within that opening is
    // answered from the first, the next opening asks again.
    {
      const QueueCache::Opening opening(cache);
      EXPECT_EQ(cache.open("Lager")->accepting(), "");
      ASSERT_EQ(spooler.admin("/usr/sbin/cupsreject", {"Lager"}), 0);
      EXPECT_EQ(cache.open("Lager")->accepting(), "");
    }
    EXPECT_EQ(cache.open("Lager")->accepting(), "printer Lager does not accept jobs");
    ASSERT_EQ(spooler.admin("/usr/sbin/cupsaccept", {"Lager"}), 0);
    EXPECT_EQ(cache.open("Lager")->accepting(), "");

    // Reconfigured (the spooler notes the second of a change on the host's clock: the change comes
    // in a later one than the queue's last, which was before this one): read anew, with the new
    // default paper.
    const std::shared_ptr<PrintQueue> before = cache.open("Lager");
    const std::time_t second = std::time(nullptr);
    ASSERT_TRUE(tests::support::waitUntil([&] { return std::time(nullptr) > second; }, std::chrono::seconds(10)));
    ASSERT_EQ(spooler.admin("/usr/sbin/lpadmin", {"-p", "Lager", "-o", "PageSize=A5"}), 0);
    const std::shared_ptr<PrintQueue> changed = cache.open("Lager");
    ASSERT_NE(changed, nullptr);
    EXPECT_NE(changed, before);
    ASSERT_TRUE(changed->capabilities().has_value());
    EXPECT_EQ(changed->capabilities()->defaultMedia, "iso_a5_148x210mm");

    // The printer list is kept until its user finds it wanting.
    ASSERT_EQ(cache.printers().size(), 1u);
    EXPECT_TRUE(cache.keepsPrinters());
    ASSERT_TRUE(spooler.addPdfQueue("Neu"));
    EXPECT_EQ(cache.printers().size(), 1u);
    cache.forgetPrinters();
    EXPECT_EQ(cache.printers().size(), 2u);

    // Gone: not found, by its name or its description.
    ASSERT_EQ(spooler.admin("/usr/sbin/lpadmin", {"-x", "Lager"}), 0);
    EXPECT_EQ(cache.open("Lager"), nullptr);
    EXPECT_EQ(cache.open("Drucker im Lager"), nullptr);
  }).join();
}

}  // namespace
}  // namespace platform::print
