// Waiting for something another thread or process does. The limit is generous and never asserted as a
// time: a test checks the condition's result.
#pragma once

#include <chrono>
#include <functional>

namespace tests::support {

// Polls the condition until it holds or the limit has passed; its last result.
bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace tests::support
