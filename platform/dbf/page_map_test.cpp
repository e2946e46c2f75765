// The page cache's table against a std::map through random puts, erases and finds: offsets that
// collide and runs that wrap around the end of the array, removals in the middle of a run; and its
// trimming to the most recently used pages.
#include "platform/dbf/page_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace platform::dbf::indexio {
namespace {

TEST(PageMapTest, AgreesWithAMapThroughRandomChanges) {
  // Few distinct offsets (multiples of a page), three quarters of them cached at a time, so that long
  // runs form, collide and wrap round the end of a small table and of a large one.
  for (const uint32_t distinct : {48u, 3600u}) {
    SCOPED_TRACE(distinct);
    PageMap<int> cache;
    std::map<uint32_t, int> model;
    std::mt19937 rng(3);
    for (int step = 0; step < 200000; ++step) {
      const uint32_t offset = (rng() % distinct) * 512;
      switch (rng() % 5) {
        case 0:
        case 1:
        case 2: {
          const int value = static_cast<int>(rng());
          cache.put(offset, std::make_shared<int>(value));
          model[offset] = value;
          break;
        }
        case 3:
          cache.erase(offset);
          model.erase(offset);
          break;
        default: {
          auto* found = cache.find(offset);
          auto it = model.find(offset);
          ASSERT_EQ(found != nullptr, it != model.end()) << "step " << step;
          if (found) {
            ASSERT_EQ(**found, it->second) << "step " << step;
          }
        }
      }
      ASSERT_EQ(cache.size(), model.size());
      if (step % 50000 == 49999) {
        for (const auto& [off, value] : model) {
          auto* found = cache.find(off);
          ASSERT_NE(found, nullptr) << off;
          ASSERT_EQ(**found, value);
        }
      }
    }
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.find(0), nullptr);
  }
}

// Trimming gives up the least recently used pages (a find counts as a use) that may go, hands them
// out, and leaves a table that still finds every page it kept.
TEST(PageMapTest, TrimGivesUpTheLeastRecentlyUsedPagesThatMayGo) {
  PageMap<int> cache;
  constexpr uint32_t kPages = 1000;
  for (uint32_t i = 0; i < kPages; ++i) cache.put(i * 1024, std::make_shared<int>(static_cast<int>(i)));
  // The first hundred are used again, so they are the newest; odd pages below 40 may not go.
  for (uint32_t i = 0; i < 100; ++i) ASSERT_NE(cache.find(i * 1024), nullptr);
  std::vector<std::shared_ptr<int>> out;
  cache.trim(
      300, [](const std::shared_ptr<int>& p) { return *p >= 40 || *p % 2 == 0; }, out);
  EXPECT_EQ(cache.size(), 300u);
  EXPECT_EQ(out.size(), kPages - 300);
  for (uint32_t i = 0; i < kPages; ++i) {
    // Kept: the hundred used again and the two hundred put last (800..999).
    const bool kept = i < 100 || i >= 800;
    auto* found = cache.find(i * 1024);
    ASSERT_EQ(found != nullptr, kept) << i;
    if (found) {
      ASSERT_EQ(**found, static_cast<int>(i));
    }
  }
  for (const auto& p : out) EXPECT_TRUE(*p >= 100 && *p < 800) << *p;

  // When too few may go, all of those go and the rest stay.
  out.clear();
  cache.trim(
      10, [](const std::shared_ptr<int>& p) { return *p < 20 && *p % 2 == 0; }, out);
  EXPECT_EQ(out.size(), 10u);
  EXPECT_EQ(cache.size(), 290u);
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(cache.find(i * 1024) != nullptr, i % 2 == 1) << i;
  for (uint32_t i = 800; i < kPages; ++i) ASSERT_NE(cache.find(i * 1024), nullptr) << i;
}

}  // namespace
}  // namespace platform::dbf::indexio
