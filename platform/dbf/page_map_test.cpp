// The page cache's table against a std::map through random puts, erases and finds: offsets that
// collide and runs that wrap around the end of the array, removals in the middle of a run.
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

}  // namespace
}  // namespace platform::dbf::indexio
